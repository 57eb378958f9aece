// Preset files: fixed values, keyframe interpolation and the errors that name the bad key.
#include "hostkit/Preset.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ParamTable MakeTable() {
    std::vector<ParamInfo> list;
    ParamInfo mode;
    mode.index = 0;
    mode.name = mode.displayName = "Mode";
    mode.type = ffgl::FF_TYPE_OPTION;
    mode.labels = {"Hex Color", "Line Screen", "Crackle"};
    mode.elementValues = {0.0f, 1.0f, 2.0f};
    list.push_back(mode);
    ParamInfo size;
    size.index = 1;
    size.name = size.displayName = "Size";
    size.min = 3.0f;
    size.max = 40.0f;
    size.defaultValue = 14.0f;
    list.push_back(size);
    ParamInfo volume;
    volume.index = 2;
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
    for (const ParamAssignment& a : preset.At(frame))
        if (a.index == index) return a.value;
    return NAN;
}

Preset ParseOk(const std::string& text) {
    Preset preset;
    std::string error;
    EXPECT_TRUE(Preset::Parse(text, MakeTable(), &preset, &error)) << error;
    return preset;
}

}  // namespace

TEST(HostPreset, FixedValuesResolveNamesDisplayNamesAndLabels) {
    const Preset p = ParseOk(R"({"values": {"Mode": "Line Screen", "Volume 3D": 0.25, "Size": 20, "Flag": true}})");
    ASSERT_EQ(p.Values().size(), 4u);
    // File order is kept, so a later entry wins when applied in order.
    EXPECT_EQ(p.Values()[0].index, 0u);
    EXPECT_FLOAT_EQ(p.Values()[0].value, 1.0f);
    EXPECT_EQ(p.Values()[1].index, 2u);
    EXPECT_FLOAT_EQ(p.Values()[1].value, 0.25f);
    EXPECT_FLOAT_EQ(p.Values()[2].value, 20.0f);
    EXPECT_FLOAT_EQ(p.Values()[3].value, 1.0f);
    EXPECT_FALSE(p.HasKeyframes());
    EXPECT_EQ(p.LastKeyframe(), -1);
    EXPECT_TRUE(p.At(0).empty());
}

TEST(HostPreset, RangesInterpolateLinearlyAndHoldOutsideTheKeys) {
    const Preset p = ParseOk(R"({"keyframes": [{"frame": 10, "Size": 5}, {"frame": 30, "Size": 25}]})");
    EXPECT_TRUE(p.HasKeyframes());
    EXPECT_EQ(p.LastKeyframe(), 30);
    const struct {
        std::int64_t frame;
        float size;
    } cases[] = {{0, 5.0f}, {10, 5.0f}, {15, 10.0f}, {20, 15.0f}, {29, 24.0f}, {30, 25.0f}, {500, 25.0f}};
    for (const auto& c : cases) EXPECT_NEAR(ValueAt(p, 1, c.frame), c.size, 1e-4f) << "frame " << c.frame;
}

TEST(HostPreset, OptionsBooleansStepAndIntegersRound) {
    const Preset p = ParseOk(R"({"keyframes": [
        {"frame": 0, "Mode": "Hex Color", "Flag": false, "Count": 0},
        {"frame": 10, "Mode": 2, "Flag": "on", "Count": 3}]})");
    // Options and booleans hold until their next keyframe; they never take in-between values.
    EXPECT_FLOAT_EQ(ValueAt(p, 0, 9), 0.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 0, 10), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 4, 9), 0.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 4, 10), 1.0f);
    // Integers move linearly but land on whole numbers: 3 * 5 / 10 = 1.5 rounds to 2.
    EXPECT_FLOAT_EQ(ValueAt(p, 3, 5), 2.0f);
    EXPECT_FLOAT_EQ(ValueAt(p, 3, 3), 1.0f);
}

TEST(HostPreset, KeyframesMayComeInAnyOrderAndEachParameterHasItsOwnTrack) {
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
    };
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
    EXPECT_FALSE(Preset::Load(dir.File("bad.json"), MakeTable(), &preset, &error));
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    EXPECT_NE(error.find("'Nope'"), std::string::npos) << error;
    EXPECT_FALSE(Preset::Load(dir.File("missing.json"), MakeTable(), &preset, &error));
    EXPECT_NE(error.find("missing.json"), std::string::npos) << error;
}
