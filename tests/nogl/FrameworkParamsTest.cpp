// The framework's parameter table: what it adds, and what each row fills in the frame's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "fx/FrameworkParams.h"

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

}  // namespace
