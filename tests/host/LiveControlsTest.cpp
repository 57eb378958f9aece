// The live preview's keys, parameter steps, letterboxing and preset files, without a window.
#include "hostkit/LiveControls.h"
#include "hostkit/Preset.h"

#include <gtest/gtest.h>

using namespace ffgl;

namespace {

ParamInfo Range(FFUInt32 index, const char* name, float lo, float hi, float def) {
    ParamInfo p;
    p.index = index;
    p.name = p.displayName = name;
    p.type = FF_TYPE_STANDARD;
    p.min = lo;
    p.max = hi;
    p.defaultValue = def;
    return p;
}

ParamInfo Option(FFUInt32 index, const char* name, std::vector<std::string> labels, std::vector<float> values) {
    ParamInfo p;
    p.index = index;
    p.name = p.displayName = name;
    p.type = FF_TYPE_OPTION;
    p.labels = std::move(labels);
    p.elementValues = std::move(values);
    // The maximum is the last label's position, 2 for Mode's three labels, although its element
    // values end at 1.0. Stepping an option therefore has to go by elementValues, not by this
    // range.
    p.max = static_cast<float>(p.labels.size() - 1);
    return p;
}

ParamInfo OfType(FFUInt32 index, const char* name, FFUInt32 type, float lo, float hi, float def) {
    ParamInfo p = Range(index, name, lo, hi, def);
    p.type = type;
    return p;
}

// Mode-like option (values not equal to the label positions), a few ranges, a boolean, an
// integer and a text parameter that keys must skip.
ParamTable SampleTable() {
    // Each parameter's index equals its place in this list, so the tests can use one number for
    // both. Caption sits at 3, in the middle, so that moving the selection has to jump from 2 to
    // 4.
    return ParamTable({Option(0, "Mode", {"Hex Color", "Line Screen", "Crackle"}, {0.0f, 0.5f, 1.0f}),
                       Range(1, "Size", 3.0f, 40.0f, 14.0f),
                       Range(2, "Chroma", 0.0f, 1.0f, 0.6f),
                       OfType(3, "Caption", FF_TYPE_TEXT, 0.0f, 1.0f, 0.0f),
                       Range(4, "Motion_Decay", 0.0f, 0.99f, 0.92f),
                       OfType(5, "Invert", FF_TYPE_BOOLEAN, 0.0f, 1.0f, 0.0f),
                       OfType(6, "Count", FF_TYPE_INTEGER, 0.0f, 10.0f, 4.0f)});
}

TEST(LiveControls, KeysMapToActions) {
    struct Case {
        LiveKey key;
        bool shift;
        LiveAction action;
    };
    // Shift reverses Tab and E but turns the arrows into fine steps. The shifted Q row checks that
    // Shift does not get in the way of quitting.
    const Case cases[] = {
        {LiveKey::Tab, false, LiveAction::SelectNext},       {LiveKey::Tab, true, LiveAction::SelectPrevious},
        {LiveKey::Right, false, LiveAction::Increase},       {LiveKey::Right, true, LiveAction::IncreaseFine},
        {LiveKey::Left, false, LiveAction::Decrease},        {LiveKey::Left, true, LiveAction::DecreaseFine},
        {LiveKey::Space, false, LiveAction::Restart},        {LiveKey::R, false, LiveAction::ResetParam},
        {LiveKey::S, false, LiveAction::SavePng},            {LiveKey::P, false, LiveAction::SavePreset},
        {LiveKey::H, false, LiveAction::ToggleHud},          {LiveKey::Q, false, LiveAction::Quit},
        {LiveKey::Escape, false, LiveAction::Quit},          {LiveKey::Q, true, LiveAction::Quit},
        {LiveKey::E, false, LiveAction::NextEffect},         {LiveKey::E, true, LiveAction::PreviousEffect},
        {LiveKey::Other, false, LiveAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionForKey(c.key, c.shift), c.action) << "key " << static_cast<int>(c.key) << " shift " << c.shift;
}

TEST(LiveControls, StepsStayOnRoundNumbersInsideTheRange) {
    const ParamTable table = SampleTable();
    const auto& p = table.Params();
    struct Case {
        size_t param;
        float from;
        int direction;
        bool fine;
        float expected;
        const char* why;
    };
    // The coarse step for 0..1 is a fiftieth, 0.02. From 0.615 a plain addition would give 0.635;
    // the expected 0.64 is 32 x 0.02, back on the grid. For Motion_Decay, 0.98 + 0.02 passes the
    // top and is clamped to 0.99. The fine flag makes no smaller step for options and integers:
    // Count still goes from 4 to 3.
    const Case cases[] = {
        {2, 0.6f, +1, false, 0.62f, "0..1 moves by 0.02"},
        {2, 0.6f, -1, true, 0.598f, "fine is a tenth"},
        {2, 0.01f, -1, false, 0.0f, "clamped at the bottom"},
        {2, 0.99f, +1, false, 1.0f, "clamped at the top"},
        {2, 0.615f, +1, false, 0.64f, "off-grid values snap onto the grid"},
        {1, 14.0f, +1, false, 15.0f, "3..40: a fiftieth is 0.74, rounded up to 1"},
        {1, 14.0f, -1, true, 13.9f, ""},
        {4, 0.98f, +1, false, 0.99f, "a maximum that is not on the grid is still reachable"},
        {0, 0.0f, +1, false, 0.5f, "options move to the next label's value"},
        {0, 1.0f, +1, false, 0.0f, "and wrap at the end"},
        {0, 0.0f, -1, true, 1.0f, "and at the start"},
        {5, 0.0f, +1, false, 1.0f, "booleans toggle"},
        {5, 1.0f, +1, false, 0.0f, ""},
        {6, 4.0f, +1, false, 5.0f, "integers move by whole numbers"},
        {6, 4.0f, -1, true, 3.0f, ""},
        {6, 10.0f, +1, false, 10.0f, ""},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StepValue(p[c.param], c.from, c.direction, c.fine), c.expected, 1e-6f)
            << p[c.param].name << " from " << c.from << " dir " << c.direction << " fine " << c.fine << ": " << c.why;

    // Fifty coarse steps cross a 0..1 range exactly, without float drift.
    float v = 0.0f;
    // Each result feeds the next call, so rounding errors would add up over the fifty steps. That
    // is why the end value is compared exactly and not within a tolerance.
    for (int i = 0; i < 50; ++i) v = StepValue(p[2], v, +1, false);
    EXPECT_EQ(v, 1.0f);
}

TEST(LiveControls, SelectionSkipsTextAndKeysChangeOnlyTheSelectedValue) {
    const ParamTable table = SampleTable();
    LiveControls controls(table);
    // Adjustable lists positions in the table's parameters; 3, the text parameter, is absent.
    EXPECT_EQ(controls.Adjustable(), (std::vector<size_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(controls.Selected(), 0);

    // Tab walks forward past the text parameter and wraps; Shift-Tab walks back.
    std::vector<int> visited;
    // Six moves come back to position 0, and the seventh shows that the walk carries on after the
    // wrap. The position is recorded after each move, so the list starts at 1.
    for (int i = 0; i < 7; ++i) {
        controls.Handle(LiveAction::SelectNext);
        visited.push_back(controls.Selected());
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 4, 5, 6, 0, 1}));
    // From 1 the first step back reaches 0 and the second wraps to 6.
    controls.Handle(LiveAction::SelectPrevious);
    controls.Handle(LiveAction::SelectPrevious);
    EXPECT_EQ(controls.Selected(), 6);

    controls.Handle(LiveAction::SelectPrevious);  // Invert
    controls.Handle(LiveAction::SelectPrevious);  // Motion_Decay
    // Handle returns true when a value changed, as here from 0.92 to 0.94, and false for the
    // second reset below, which finds the default already in place.
    EXPECT_TRUE(controls.Handle(LiveAction::Increase));
    EXPECT_FLOAT_EQ(controls.Value(4), 0.94f);
    for (size_t i : {0u, 1u, 2u, 5u, 6u}) EXPECT_EQ(controls.Value(i), table.Params()[i].defaultValue) << i;

    EXPECT_TRUE(controls.Handle(LiveAction::ResetParam));
    // Compared exactly, since a reset must bring back the stored default itself and not a value
    // stepped near it.
    EXPECT_EQ(controls.Value(4), 0.92f);
    EXPECT_FALSE(controls.Handle(LiveAction::ResetParam)) << "already at its default";
    EXPECT_FALSE(controls.Handle(LiveAction::SavePng)) << "not a parameter action";

    ParamAssignment text;
    text.index = 3;
    text.isText = true;
    text.text = "hello";
    EXPECT_FALSE(controls.Set(text)) << "text is not the keys' business";

    // Every adjustable parameter is sent, by its plugin index.
    const std::vector<ParamAssignment> sent = controls.Assignments();
    // The size must hold before sent[3] is read. With Caption left out, the fourth entry is
    // Motion_Decay, so its index is 4 and not 3.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].index, 4u);
    EXPECT_EQ(sent[3].value, 0.92f);
}

TEST(LiveControls, NoAdjustableParameterIsHarmless) {
    const ParamTable table({OfType(0, "Caption", FF_TYPE_TEXT, 0.0f, 1.0f, 0.0f)});
    LiveControls controls(table);
    // With only a text parameter there is nothing to select, which is reported as -1. The actions
    // below must then change nothing, and the preset is still a complete JSON object.
    EXPECT_EQ(controls.Selected(), -1);
    for (LiveAction a : {LiveAction::SelectNext, LiveAction::Increase, LiveAction::ResetParam})
        EXPECT_FALSE(controls.Handle(a));
    EXPECT_EQ(controls.PresetJson(), "{\n  \"values\": {}\n}\n");
}

TEST(LiveControls, PresetFileReadsBackToTheSameValues) {
    const ParamTable table = SampleTable();
    LiveControls controls(table);
    // The selection starts on Mode, and each value action applies to whatever is selected at that
    // moment, so the order of these calls decides which parameter changes.
    controls.Handle(LiveAction::Increase);  // Mode -> Line Screen
    controls.Handle(LiveAction::SelectNext);
    for (int i = 0; i < 3; ++i) controls.Handle(LiveAction::IncreaseFine);  // Size 14.3
    // The first move lands on Chroma, which keeps its default; the second skips Caption and lands
    // on Motion_Decay.
    controls.Handle(LiveAction::SelectNext);
    controls.Handle(LiveAction::SelectNext);
    // The values run 0.94, 0.96, 0.98, 0.99, and the fifth press stays at the top.
    for (int i = 0; i < 5; ++i) controls.Handle(LiveAction::Increase);  // Motion_Decay at its 0.99 top
    controls.Handle(LiveAction::SelectNext);
    controls.Handle(LiveAction::Increase);  // Invert on
    controls.Handle(LiveAction::SelectNext);
    controls.Handle(LiveAction::Decrease);  // Count 3

    const std::string json = controls.PresetJson();
    // Options are written by label and booleans as true or false, so the file stays readable by
    // hand; text parameters are left out.
    EXPECT_NE(json.find("\"Mode\": \"Line Screen\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Size\": 14.3"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Invert\": true"), std::string::npos) << json;
    EXPECT_EQ(json.find("Caption"), std::string::npos) << json;

    Preset preset;
    std::string error;
    ASSERT_TRUE(Preset::Parse(json, table, &preset, &error)) << error << "\n" << json;
    // The untouched Chroma counts too: a preset holds every adjustable parameter, not just the
    // changed ones.
    ASSERT_EQ(preset.Values().size(), controls.Adjustable().size());
    for (const ParamAssignment& a : preset.Values()) {
        // An assignment carries the plugin's index while Value takes a position in the table, so
        // the position is looked up. The loop has no bound of its own and relies on the parsed
        // index being in the table.
        size_t position = 0;
        while (table.Params()[position].index != a.index) ++position;
        // An exact match means that the decimal text in the JSON must read back to the same float.
        EXPECT_EQ(a.value, controls.Value(position)) << table.Params()[position].name;
    }
}

TEST(LiveControls, LetterboxKeepsTheInputAspectCentred) {
    struct Case {
        int inW, inH, winW, winH;
        ViewRect expected;
    };
    // The picture is scaled to the tighter side and the spare room is halved, rounding down. For
    // 1080x1920 in 640x480 the width is 480 x 1080 / 1920 = 270, leaving 370 and so x = 185. In
    // the 301 wide window 101 pixels are spare: 50 go left and 51 right. For 4000x10 the height
    // would be 0.75, so it is held at 1.
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},  // same aspect: fills the window
        {1920, 1080, 640, 480, {0, 60, 640, 360}},     // wide input, 4:3 window: bars above and below
        {1080, 1920, 640, 480, {185, 0, 270, 480}},    // portrait input: bars at the sides
        {640, 360, 1280, 720, {0, 0, 1280, 720}},      // scaled up to fill
        {100, 100, 301, 200, {50, 0, 200, 200}},       // odd spare width: the extra pixel goes right
        {4000, 10, 300, 200, {0, 99, 300, 1}},        // never thinner than one pixel
        {640, 360, 0, 0, {0, 0, 1, 1}},                // minimised window
    };
    for (const Case& c : cases) {
        const ViewRect r = Letterbox(c.inW, c.inH, c.winW, c.winH);
        EXPECT_EQ(r.x, c.expected.x) << c.inW << "x" << c.inH << " in " << c.winW << "x" << c.winH;
        EXPECT_EQ(r.y, c.expected.y) << c.inW << "x" << c.inH << " in " << c.winW << "x" << c.winH;
        EXPECT_EQ(r.width, c.expected.width) << c.inW << "x" << c.inH << " in " << c.winW << "x" << c.winH;
        EXPECT_EQ(r.height, c.expected.height) << c.inW << "x" << c.inH << " in " << c.winW << "x" << c.winH;
    }
}

}  // namespace
