// Preset files: fixed values, keyframe interpolation and the errors that name the bad key.
#include "hostkit/Preset.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds the five parameters that most tests here share. Each index equals the position in the
// list, and the tests address parameters by that bare number (0 Mode, 1 Size, 2 Volume 3D, 3
// Count, 4 Flag), so inserting or reordering entries changes what they check.
ParamTable MakeTable() {
    std::vector<ParamInfo> list;
    ParamInfo mode;
    mode.index = 0;
    mode.name = mode.displayName = "Mode";
    mode.type = ffgl::FF_TYPE_OPTION;
    mode.labels = {"Hex Color", "Line Screen", "Crackle"};
    // Paired with the labels by position: "Line Screen" is stored as 1 and "Crackle" as 2, the
    // numbers the tests expect back after giving a label.
    mode.elementValues = {0.0f, 1.0f, 2.0f};
    list.push_back(mode);
    ParamInfo size;
    size.index = 1;
    size.name = size.displayName = "Size";
    // The Size values used in the tests lie within 3 to 40, except the 99 that has to be refused
    // as out of range.
    size.min = 3.0f;
    size.max = 40.0f;
    size.defaultValue = 14.0f;
    list.push_back(size);
    ParamInfo volume;
    volume.index = 2;
    // The only entry whose two names differ, so tests can check that both spellings reach the same
    // parameter.
    volume.name = "Volume_3D";
    volume.displayName = "Volume 3D";
    list.push_back(volume);
    ParamInfo count;
    count.index = 3;
    count.name = count.displayName = "Count";
    count.type = ffgl::FF_TYPE_INTEGER;
    count.max = 10.0f;
    list.push_back(count);
    ParamInfo flag;
    flag.index = 4;
    flag.name = flag.displayName = "Flag";
    flag.type = ffgl::FF_TYPE_BOOLEAN;
    list.push_back(flag);
    return ParamTable(std::move(list));
}

// The value the preset gives parameter index at frame, or NAN when it gives none.
float ValueAt(const Preset& preset, ffgl::FFUInt32 index, std::int64_t frame) {
    // NAN compares unequal even to itself, so callers must test for "no value given" with
    // std::isnan and not with ==.
    for (const ParamAssignment& a : preset.At(frame))
        if (a.index == index) return a.value;
    return NAN;
}

Preset ParseOk(const std::string& text) {
    Preset preset;
    std::string error;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
    // this function has to return a Preset. After a failed parse the calling test therefore
    // carries on with whatever the preset holds.
    EXPECT_TRUE(Preset::Parse(text, MakeTable(), &preset, &error)) << error;
    return preset;
}

}  // namespace

TEST(HostPreset, FixedValuesResolveNamesDisplayNamesAndLabels) {
    const Preset p = ParseOk(R"({"values": {"Mode": "Line Screen", "Volume 3D": 0.25, "Size": 20, "Flag": true}})");
    // ASSERT stops the test here when the count is wrong, since the indexing below would otherwise
    // read past the end.
    ASSERT_EQ(p.Values().size(), 4u);
    // File order is kept, so a later entry wins when applied in order.
    EXPECT_EQ(p.Values()[0].index, 0u);
    EXPECT_FLOAT_EQ(p.Values()[0].value, 1.0f);
    EXPECT_EQ(p.Values()[1].index, 2u);
    EXPECT_FLOAT_EQ(p.Values()[1].value, 0.25f);
    EXPECT_FLOAT_EQ(p.Values()[2].value, 20.0f);
    EXPECT_FLOAT_EQ(p.Values()[3].value, 1.0f);
    EXPECT_FALSE(p.HasKeyframes());
    // Frame 0 can hold a keyframe, so "no keyframes" needs a value below it.
    EXPECT_EQ(p.LastKeyframe(), -1);
    // At() covers keyframed parameters only. Fixed entries are reached through Values(), so a
    // caller needs both to get the whole preset.
    EXPECT_TRUE(p.At(0).empty());
}

TEST(HostPreset, RangesInterpolateLinearlyAndHoldOutsideTheKeys) {
    const Preset p = ParseOk(R"({"keyframes": [{"frame": 10, "Size": 5}, {"frame": 30, "Size": 25}]})");
    EXPECT_TRUE(p.HasKeyframes());
    EXPECT_EQ(p.LastKeyframe(), 30);
    const struct {
        std::int64_t frame;
        float size;
    } cases[] = {{10, 5.0f}, {15, 10.0f}, {20, 15.0f}, {29, 24.0f}, {30, 25.0f}, {500, 25.0f}};
    // Between the keys the value is 5 + 20 * (frame - 10) / 20: frame 15 gives 10 and frame 29
    // gives 24. Frame 500 lies past the last key and keeps 25.
    for (const auto& c : cases) EXPECT_NEAR(ValueAt(p, 1, c.frame), c.size, 1e-4f) << "frame " << c.frame;
    // Before its first keyframe the preset leaves the parameter alone: it keeps what it has.
    for (std::int64_t frame : {0, 9}) EXPECT_TRUE(std::isnan(ValueAt(p, 1, frame))) << "frame " << frame;
}

// The README's rule: a values entry holds until the parameter's first keyframe; an option switches there.
TEST(HostPreset, ValuesHoldUntilTheFirstKeyframe) {
    // Three parameters with different first keyframes: Size at 0, Mode and Volume 3D at 60. Size
    // runs from 5 to 30 over 60 frames, so frame 30 gives 5 + 25 * 30 / 60 = 17.5. Volume 3D is
    // halfway from 0 to 1 at frame 75. Mode has a fixed value too, yet At() still gives nothing
    // for it before 60.
    const Preset p = ParseOk(R"({"description": "d", "values": {"Mode": "Line Screen"},
        "keyframes": [{"frame": 0, "Size": 5}, {"frame": 60, "Size": 30, "Mode": "Crackle", "Volume 3D": 0},
                      {"frame": 90, "Volume 3D": 1}]})");
    EXPECT_EQ(p.Description(), "d");
    ASSERT_EQ(p.Values().size(), 1u);
    EXPECT_FLOAT_EQ(p.Values()[0].value, 1.0f);  // Line Screen, applied every frame
    const struct {
        std::int64_t frame;
        float mode, size, volume;  // NAN: the preset leaves the parameter as it is
    } cases[] = {{0, NAN, 5.0f, NAN}, {30, NAN, 17.5f, NAN}, {59, NAN, 29.583334f, NAN},
                 {60, 2.0f, 30.0f, 0.0f}, {75, 2.0f, 30.0f, 0.5f}, {90, 2.0f, 30.0f, 1.0f}};
    for (const auto& c : cases) {
        // Filled in the order of parameters 0, 1 and 2, so the loop counter is also the parameter
        // index in the failure message.
        const float got[] = {ValueAt(p, 0, c.frame), ValueAt(p, 1, c.frame), ValueAt(p, 2, c.frame)};
        const float want[] = {c.mode, c.size, c.volume};
        for (int i = 0; i < 3; ++i) {
            // NAN needs its own branch because EXPECT_NEAR fails when either side is NAN.
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << "frame " << c.frame << " parameter " << i;
            else
                EXPECT_NEAR(got[i], want[i], 1e-4f) << "frame " << c.frame << " parameter " << i;
        }
    }
}

TEST(HostPreset, EventsArePressedOnTheirKeyframesOnly) {
    std::vector<ParamInfo> list = MakeTable().Params();
    ParamInfo pulse;
    // Read before the push_back, so the new parameter gets index 5, its own position in the list.
    pulse.index = static_cast<ffgl::FFUInt32>(list.size());
    pulse.name = pulse.displayName = "Pulse";
    pulse.type = ffgl::FF_TYPE_EVENT;
    list.push_back(pulse);
    const ParamTable table(std::move(list));
    Preset p;
    std::string error;
    ASSERT_TRUE(Preset::Parse(R"({"keyframes": [{"frame": 2, "Pulse": 1}, {"frame": 5, "Pulse": true}]})", table, &p,
                              &error))
        << error;
    // An event does not hold its value as other parameters do: it is 1 on frames 2 and 5 only and
    // falls back to 0 on the frames after each. Before the first keyframe there is no value at
    // all, which is different from 0.
    const float expected[] = {NAN, NAN, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    for (std::int64_t f = 0; f < 7; ++f) {
        const float v = ValueAt(p, pulse.index, f);
        if (std::isnan(expected[f]))
            EXPECT_TRUE(std::isnan(v)) << "frame " << f;
        else
            EXPECT_EQ(v, expected[f]) << "frame " << f;
    }
}

// Saving the command line: --set replaces values and keyframes, and the JSON parses back the same.
TEST(HostPreset, OverrideAndSaveRoundTrip) {
    Preset p = ParseOk(R"({"description": "sweep", "values": {"Mode": "Crackle", "Flag": true},
        "keyframes": [{"frame": 0, "Size": 5, "Count": 1}, {"frame": 10, "Size": 25.5, "Volume 3D": 0.125}]})");
    const ParamTable table = MakeTable();
    ParamAssignment fixed;
    std::string error;
    ASSERT_TRUE(table.ParseAssignment("Size=9", &fixed, &error)) << error;
    // The fixed Size takes the place of both Size keyframes. Those of Count and Volume 3D stay,
    // which is why the preset still has a last keyframe.
    p.Override({fixed});
    EXPECT_EQ(p.LastKeyframe(), 10);  // Volume 3D still ends at 10
    const std::string json = p.ToJson(table);
    // ToJson gets the table so that it can write an option as its label instead of the stored
    // number 2.
    EXPECT_TRUE(json.find("\"Mode\": \"Crackle\"") != std::string::npos) << json;
    Preset back;
    ASSERT_TRUE(Preset::Parse(json, table, &back, &error)) << error << "\n" << json;
    EXPECT_EQ(back.Description(), "sweep");
    // These frames fall on the first key, between keys, on the last key and past it, so a key lost
    // or moved in saving would show up.
    for (std::int64_t frame : {0, 5, 10, 20}) {
        for (ffgl::FFUInt32 index = 0; index < 5; ++index) {
            const float a = ValueAt(p, index, frame), b = ValueAt(back, index, frame);
            // Equality is exact, with no tolerance: saving must not lose digits. Two NANs count as
            // a match, because == would reject them.
            EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << "frame " << frame << " parameter " << index;
        }
    }
    ASSERT_EQ(back.Values().size(), p.Values().size());
    for (size_t i = 0; i < p.Values().size(); ++i) {
        // Entries are compared by position, since their order decides which one wins when two name
        // the same parameter.
        EXPECT_EQ(back.Values()[i].index, p.Values()[i].index);
        EXPECT_EQ(back.Values()[i].value, p.Values()[i].value);
    }
    // Size is fixed now: no track of its own, 9 in the values.
    EXPECT_TRUE(std::isnan(ValueAt(back, 1, 5)));
}

TEST(HostPreset, OptionsBooleansStepAndIntegersRound) {
    const Preset p = ParseOk(R"({"keyframes": [
        {"frame": 0, "Mode": "Hex Color", "Flag": false, "Count": 0},
        {"frame": 10, "Mode": 2, "Flag": "on", "Count": 3}]})");
    // Options and booleans hold until their next keyframe; they never take in-between values.
    EXPECT_FLOAT_EQ(ValueAt(p, 0, 9), 0.0f);
    // This key gives the option as its element value 2 instead of a label, and the Flag key beside
    // it uses the string "on" for true.
    EXPECT_FLOAT_EQ(ValueAt(p, 0, 10), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 4, 9), 0.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 4, 10), 1.0f);
    // Integers move linearly but land on whole numbers: 3 * 5 / 10 = 1.5 rounds to 2.
    EXPECT_FLOAT_EQ(ValueAt(p, 3, 5), 2.0f);
    // 3 * 3 / 10 = 0.9 becomes 1, so the value is rounded to the nearest whole number; cutting off
    // the fraction would give 0.
    EXPECT_FLOAT_EQ(ValueAt(p, 3, 3), 1.0f);
}

TEST(HostPreset, KeyframesMayComeInAnyOrderAndEachParameterHasItsOwnTrack) {
    // The keys are listed as 20, 0, 10 and have to be sorted by frame before interpolation. Size
    // goes from 5 at 0 to 40 at 20, so frame 10 gives 5 + 35 / 2 = 22.5. The two spellings of
    // Volume 3D must join in one track: apart, frame 5 could not come out as 0.5.
    const Preset p = ParseOk(R"({"keyframes": [
        {"frame": 20, "Size": 40},
        {"frame": 0, "Size": 0.5e1, "Volume_3D": 1},
        {"frame": 10, "Volume 3D": 0}]})");
    EXPECT_NEAR(ValueAt(p, 1, 10), 22.5f, 1e-4f);  // Size ignores the Volume-only keyframe at 10
    EXPECT_NEAR(ValueAt(p, 2, 5), 0.5f, 1e-6f);
    EXPECT_NEAR(ValueAt(p, 2, 15), 0.0f, 1e-6f);
    EXPECT_TRUE(std::isnan(ValueAt(p, 0, 5)));  // Mode has no keyframes
}

TEST(HostPreset, TheLaterOfTwoKeyframesOnOneFrameWins) {
    // Both keys sit on frame 4, so only their order in the file can decide between 10 and 12.
    const Preset p = ParseOk(R"({"keyframes": [{"frame": 4, "Size": 10}, {"frame": 4, "Size": 12}]})");
    EXPECT_FLOAT_EQ(ValueAt(p, 1, 4), 12.0f);
}

TEST(HostPreset, ErrorsNameWhatIsWrong) {
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"valuez": {}})", "unknown key 'valuez'"},
        {R"({"values": {"Sise": 4}})", "unknown parameter 'Sise'"},
        {R"({"values": {"Sise": 4}})", "parameters are:"},
        {R"({"keyframes": [{"frame": 0, "Moed": 1}]})", "unknown parameter 'Moed' in keyframe 0"},
        {R"({"values": {"Size": 99}})", "out of range"},
        {R"({"values": {"Mode": "Blur"}})", "unknown option 'Blur'"},
        {R"({"values": {"Size": [1, 2]}})", "must be a number, a string or true/false"},
        {R"({"values": [1]})", "\"values\" must be an object"},
        {R"({"keyframes": {"frame": 0}})", "\"keyframes\" must be an array"},
        {R"({"keyframes": [{"Size": 4}]})", "\"frame\" is missing"},
        {R"({"keyframes": [{"frame": -1, "Size": 4}]})", "whole number"},
        {R"({"keyframes": [{"frame": 1.5, "Size": 4}]})", "whole number"},
        {R"({"keyframes": [{"frame": "1", "Size": 4}]})", "whole number"},
        {R"({"keyframes": [3]})", "must be an object"},
        {R"([1, 2])", "top level must be an object"},
        {R"({"values": {"Size": 4})", "not valid JSON"},
        {"", "not valid JSON"},
        {R"({"values": {"Size": 1e309}})", "not valid JSON"},
    };
    // Each expected text is only a part of the message, which lets one input appear twice to check
    // two parts of it. The 1e309 case is beyond the range of a double, so it counts as invalid
    // JSON and never reaches the check against Size's own range.
    for (const auto& c : cases) {
        Preset preset;
        std::string error;
        EXPECT_FALSE(Preset::Parse(c.json, MakeTable(), &preset, &error)) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.json << " gave: " << error;
    }
}

TEST(HostPreset, LoadReadsAFileAndNamesItInErrors) {
    TempDir dir;
    WriteTextFile(dir.File("good.json"), R"({"values": {"Size": 7}})");
    WriteTextFile(dir.File("bad.json"), R"({"values": {"Nope": 7}})");
    Preset preset;
    std::string error;
    ASSERT_TRUE(Preset::Load(dir.File("good.json"), MakeTable(), &preset, &error)) << error;
    ASSERT_EQ(preset.Values().size(), 1u);
    EXPECT_FLOAT_EQ(preset.Values()[0].value, 7.0f);
    // The preset and error string are reused from the load that succeeded. Each failure is then
    // checked for its own file name, so text left from an earlier call could not satisfy the next
    // check.
    EXPECT_FALSE(Preset::Load(dir.File("bad.json"), MakeTable(), &preset, &error));
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    EXPECT_NE(error.find("'Nope'"), std::string::npos) << error;
    EXPECT_FALSE(Preset::Load(dir.File("missing.json"), MakeTable(), &preset, &error));
    EXPECT_NE(error.find("missing.json"), std::string::npos) << error;
}
