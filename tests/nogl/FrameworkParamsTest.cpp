// The framework's parameter table: what it adds, and what each row fills in the frame's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "fx/FrameworkParams.h"
#include "fx/stages/StageParams.h"

namespace {

class PlainEffect : public FXBase {
public:
    explicit PlainEffect(bool with3D) {
        fx::ComposeOptions options;
        options.with3D = with3D;
        ComposeEffect("void main() { fragColor = vec4(0.0); }\n", options);
    }
};

TEST(FrameworkParams, EveryRowHasItsOwnNameAndMemberAndAValidDefault) {
    std::set<std::string> names;
    std::vector<float fx::FrameSettings::*> members;
    for (const fx::FrameworkParam& row : fx::FrameworkParams()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << "two rows of one name";
        EXPECT_EQ(std::find(members.begin(), members.end(), row.member), members.end()) << "two rows fill one member";
        members.push_back(row.member);
        if (row.option) {
            EXPECT_LT(row.defaultValue, static_cast<float>(row.labels.size()));
            for (int preset = 0; preset < 3 && row.presetDefault; ++preset) {
                EXPECT_LT(row.presetDefault(preset), row.labels.size());
            }
        } else {
            EXPECT_TRUE(row.labels.empty());
            EXPECT_GE(row.defaultValue, row.min);
            EXPECT_LE(row.defaultValue, row.max);
        }
    }
}

TEST(FrameworkParams, EachRowReadsItsParameterFromTheFramesSnapshotIntoItsMember) {
    PlainEffect effect(true);
    ASSERT_EQ(effect.ComposeError(), "");
    const auto& table = fx::FrameworkParams();
    const fx::ResolvedParams resolved = fx::ResolveFrameworkParams(effect, false, true);
    ASSERT_EQ(resolved.error, "");
    ASSERT_EQ(resolved.params.size(), table.size());
    // A different value for every row, so that a row filling another's member shows.
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_NE(resolved.params[i], nullptr) << table[i].name;
        effect.GetParam(table[i].name)->SetValue(0.01f * static_cast<float>(i + 1));
    }
    effect.SnapshotParams();
    // What the host sets after the snapshot belongs to the next frame.
    for (const fx::FrameworkParam& row : table) {
        effect.GetParam(row.name)->SetValue(-1.0f);
    }
    fx::FrameSettings settings;
    fx::ReadFrameworkParams(resolved.params, settings);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_FLOAT_EQ(settings.*table[i].member, 0.01f * static_cast<float>(i + 1)) << table[i].name;
    }
}

TEST(FrameworkParams, ARowTheEffectLacksGivesItsDefault) {
    PlainEffect effect(false);
    const auto& table = fx::FrameworkParams();
    const fx::ResolvedParams resolved = fx::ResolveFrameworkParams(effect, false, false);
    ASSERT_EQ(resolved.error, "");
    fx::FrameSettings settings;
    settings.studio = 0.75f;
    fx::ReadFrameworkParams(resolved.params, settings);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(resolved.params[i] == nullptr, table[i].presence == fx::ParamPresence::kWith3D) << table[i].name;
    }
    EXPECT_EQ(settings.studio, 0.0f);
}

// A stage with parameters of its own, as a new stage declares them; it keeps what the frame hands it.
class RowsStage : public fx::Stage {
public:
    explicit RowsStage(std::vector<fx::FrameworkParam> rows) : rows(std::move(rows)) {}
    std::vector<fx::FrameworkParam> Params() const override { return rows; }
    void ReadParams(const std::vector<float>& values) override {
        read = values;
        ++reads;
    }
    bool Enabled(const fx::FrameSettings& /*settings*/) const override { return true; }
    void Run(fx::FrameContext& /*frame*/) override {}
    void Release() override {}
    const char* Name() const override { return "rows"; }

    std::vector<fx::FrameworkParam> rows;
    std::vector<float> read;
    int reads = 0;
};

// A plugin without the framework, so that only the gathered rows are its parameters.
class BarePlugin : public ffglqs::Effect {};

// A stage's own rows come after the table's, in the order of the stage list, so the indices hosts
// store for the table's parameters stay; each stage gets back the snapshot of its own rows only.
TEST(FrameworkParams, StageRowsFollowTheTableInListOrderAndReadTheSnapshot) {
    using P = fx::ParamPresence;
    RowsStage none({});
    RowsStage first({{"Vig_Amount", P::kAlways, false, 0.25f, 0.0f, 1.0f, {}},
                     {"Vig_Shape", P::kAlways, true, 1.0f, 0.0f, 0.0f, {"Round", "Square"}}});
    RowsStage second({{"Grain_Size", P::kAlways, false, 2.0f, 1.0f, 4.0f, {}}});
    const std::vector<fx::Stage*> stages = {&none, &first, &second};
    fx::ParamRows gathered = fx::GatherParamRows(stages);
    const auto& table = fx::FrameworkParams();
    ASSERT_EQ(gathered.rows.size(), table.size() + 3u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(gathered.rows[i].name, table[i].name);
    }
    EXPECT_STREQ(gathered.rows[table.size()].name, "Vig_Amount");
    EXPECT_STREQ(gathered.rows[table.size() + 2].name, "Grain_Size");
    EXPECT_EQ(gathered.stageRows, (std::vector<size_t>{0u, 2u, 1u}));

    // Before composition every stage reads its defaults, from a buffer made once: a frame
    // allocates nothing.
    ASSERT_GE(gathered.values.capacity(), 2u);
    const float* buffer = gathered.values.data();
    fx::ReadStageParams(stages, gathered, {});
    EXPECT_EQ(none.reads, 0) << "a stage without rows is not called";
    EXPECT_EQ(first.read, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(second.read, (std::vector<float>{2.0f}));

    BarePlugin plugin;
    fx::AddFrameworkParams(plugin, gathered.rows, false, true, 0);
    ASSERT_EQ(plugin.GetNumParams(), gathered.rows.size());
    EXPECT_EQ(plugin.GetParamAt(static_cast<unsigned>(table.size()) + 1)->GetType(), ffgl::FF_TYPE_OPTION);
    const fx::ResolvedParams resolved = fx::ResolveFrameworkParams(plugin, gathered.rows, false, true);
    ASSERT_EQ(resolved.error, "");
    plugin.GetParam("Vig_Amount")->SetValue(0.5f);
    plugin.GetParam("Grain_Size")->SetValue(3.0f);
    plugin.SnapshotParams();
    plugin.GetParam("Vig_Amount")->SetValue(0.75f);  // the next frame's
    fx::ReadStageParams(stages, gathered, resolved.params);
    EXPECT_EQ(first.read, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(second.read, (std::vector<float>{3.0f}));
    EXPECT_EQ(gathered.values.data(), buffer);
}

// A stage's row that the effect does not end up with is an error at composition, as a table row is.
TEST(FrameworkParams, AStageRowThatDoesNotResolveIsAnError) {
    RowsStage stage({{"Vig_Amount", fx::ParamPresence::kAlways, false, 0.25f, 0.0f, 1.0f, {}}});
    const std::vector<fx::Stage*> stages = {&stage};
    const fx::ParamRows gathered = fx::GatherParamRows(stages);
    BarePlugin missing;
    fx::AddFrameworkParams(missing, fx::FrameworkParams(), false, true, 0);
    EXPECT_NE(fx::ResolveFrameworkParams(missing, gathered.rows, false, true).error.find("\"Vig_Amount\" was not found"),
              std::string::npos);
    BarePlugin twice;
    twice.AddParam(ffglqs::ParamRange::Create("Vig_Amount", 0.5f, {0.0f, 1.0f}));
    fx::AddFrameworkParams(twice, gathered.rows, false, true, 0);
    EXPECT_NE(fx::ResolveFrameworkParams(twice, gathered.rows, false, true).error.find("of its own"),
              std::string::npos);
}

}  // namespace
