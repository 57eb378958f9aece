// Effect memory rules without GL: target sizes, the echo capture schedule and slot order, the
// memory clock, and the checks of the enabling calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx/memory/CreationNotice.h"
#include "fx/memory/MemoryRules.h"

namespace {

using fx::MemorySettings;
using fx::TargetSize;

// Checks the arithmetic behind the effect memory with tables of inputs and worked results: how
// large a target may be, when an echo frame is captured and which slot it is read from, how far
// the memory clock steps, and which settings are refused. Most rows are independent calls of pure
// functions, and the text in each row names the rule when it fails. Three tests depend on order:
// the sixty hertz schedule feeds its last capture time into the next call, the refused settings
// are all tried on one object, and the creation notice carries its state from step to step.
TEST(MemorySize, RuleExamples) {
    struct Case {
        const char* what;
        double w, h, s, budget;
        TargetSize expected;
    };
    // The scale is applied first, then the budget shrinks both sides by the same factor, then each
    // side is raised to 8. 4096 x 8 is 32768 pixels, 8 times the budget, so the sides are divided
    // by the root of 8, to 1448 and 2. The second is raised to 8, so the minimum wins even where
    // the result exceeds the budget again.
    const Case cases[] = {
        {"echo frames of 8K: 3840 x 2160 over budget by 4 halves each side", 7680, 4320, 0.5, 2073600, {1920, 1080}},
        {"memory of 8K", 7680, 4320, 1.0, 2073600, {1920, 1080}},
        {"echo frames of 1080p fit", 1920, 1080, 0.5, 2073600, {960, 540}},
        {"tiny viewport raised to 8", 10, 6, 0.5, 2073600, {8, 8}},
        {"zero viewport raised to 8", 0, 0, 1.0, 2073600, {8, 8}},
        {"17 x 0.5 = 8.5 rounds to 9", 17, 40, 0.5, 2073600, {9, 20}},
        {"budget truncates: 1000 x 1000 to 4096 pixels", 1000, 1000, 1.0, 4096, {64, 64}},
        {"budget then raised to 8: 4096 x 8 into 4096 pixels", 4096, 8, 1.0, 4096, {1448, 8}},
        {"non-finite scale gives the minimum", 640, 480, NAN, 2073600, {8, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::MemorySize(c.w, c.h, c.s, c.budget), c.expected) << c.what;
    }
}

TEST(PreSize, EffectiveScaleBudgetAndFixedSize) {
    MemorySettings defaults;
    struct Case {
        const char* what;
        MemorySettings settings;
        int rw, rh;
        TargetSize expected;
    };
    MemorySettings wideBudget;
    wideBudget.prePixelBudget = 2073600;
    MemorySettings tinyBudget;
    tinyBudget.prePixelBudget = 100;  // counts as 4096
    MemorySettings fixed;
    fixed.preFixedWidth = 33;
    fixed.preFixedHeight = 7;
    // At 1080 rows the scale rises to 720 / 1080, giving 1280 x 720. With the tiny budget, 921600
    // pixels are 225 times 4096, so each side is divided by 15: 85 x 48. The fixed size is taken
    // as it is, and its height of 7 shows that not even the minimum of 8 applies.
    const Case cases[] = {
        {"1080 rows keep 720 rows", defaults, 1920, 1080, {1280, 720}},
        {"600 rows keep full size", defaults, 1000, 600, {1000, 600}},
        {"720 rows keep full size", defaults, 1280, 720, {1280, 720}},
        {"8K render size of 3840 x 2160: half size, then the default budget", defaults, 3840, 2160, {1357, 763}},
        {"8K render size with a 1920 x 1080 budget", wideBudget, 3840, 2160, {1920, 1080}},
        {"a budget below 4096 counts as 4096", tinyBudget, 1920, 1080, {85, 48}},
        {"a fixed size wins over every rule", fixed, 3840, 2160, {33, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::PreSize(c.settings, c.rw, c.rh), c.expected) << c.what;
    }
    // The scale is raised until 720 rows remain, but that rule never asks for more than full size:
    // 0.25 becomes 720 / 1440 = 0.5 at 1440 rows and 1.0 at 720. A larger scale set by the effect,
    // such as 2.0, is kept.
    EXPECT_DOUBLE_EQ(fx::PreEffectiveScale(0.5f, 2160), 0.5);
    EXPECT_DOUBLE_EQ(fx::PreEffectiveScale(0.25f, 1440), 0.5);
    EXPECT_DOUBLE_EQ(fx::PreEffectiveScale(0.25f, 720), 1.0);
    EXPECT_DOUBLE_EQ(fx::PreEffectiveScale(2.0f, 100), 2.0);
}

TEST(EchoSlot, NewestFirstOldestRepeatedNeverNegative) {
    struct Case {
        int write, frames;
        int expected[4];
    };
    // The write position is the slot to be filled next, so the newest frame lies one before it,
    // wrapping round. With write 1 of 4 that gives 0, 3, 2, 1. An index past the number of frames
    // repeats the oldest: write 0 of 3 gives 2, 1, 0, 0.
    const Case cases[] = {
        {0, 4, {3, 2, 1, 0}}, {1, 4, {0, 3, 2, 1}}, {3, 4, {2, 1, 0, 3}},
        {0, 2, {1, 0, 0, 0}}, {1, 2, {0, 1, 1, 1}}, {0, 1, {0, 0, 0, 0}}, {0, 3, {2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fx::EchoSlot(c.write, i, c.frames), c.expected[i])
                << "write " << c.write << ", frames " << c.frames << ", index " << i;
        }
    }
    // Without frames the answer is slot 0; the count must not be used as a divisor here.
    EXPECT_EQ(fx::EchoSlot(0, 0, 0), 0);
}

// Frames exactly 1/60 s apart with the default 0.1 s (a float slightly above 0.1): a capture on
// every seventh frame, measured from the last capture.
TEST(EchoSchedule, EverySeventhFrameAtSixtyHertz) {
    MemorySettings settings;
    const double interval = fx::EchoIntervalFor(settings, false, 0.0f);
    // The float 0.1 widened to double is slightly more than 0.1, so six frames of 1/60 s fall just
    // short of it and the seventh, at about 0.117 s, is the first to capture.
    EXPECT_GT(interval, 0.1);
    // A negative time stands for no capture yet, which makes frame 0 reset and capture at once.
    double last = -1.0;
    std::vector<int> captured;
    for (int k = 0; k <= 30; ++k) {
        const double now = 5.0 + k / 60.0;
        const fx::EchoDecision d = fx::EchoSchedule(last, now, interval, false, true);
        EXPECT_EQ(d.reset, k == 0) << "frame " << k;
        if (d.capture) {
            captured.push_back(k);
            // Stores the time of the capture itself, not the last time plus the interval, so the
            // overshoot is not made up later and the spacing stays at seven frames.
            last = now;
        }
    }
    EXPECT_EQ(captured, (std::vector<int>{0, 7, 14, 21, 28}));
}

TEST(EchoSchedule, ResetsAndIntervals) {
    struct Case {
        const char* what;
        double last, now, interval;
        bool recreated, slots;
        bool reset, capture;
    };
    // The times 1.0 and 2.5 are exact in binary, so that row really tests a difference of exactly
    // 1.5. Without slots a reset is still reported, but nothing is captured.
    const Case cases[] = {
        {"first frame", -1.0, 3.0, 0.1, false, true, true, true},
        {"jump of more than 1.5 s refills", 1.0, 2.6, 0.1, false, true, true, true},
        {"jump of exactly 1.5 s is an ordinary capture", 1.0, 2.5, 0.1, false, true, false, true},
        {"backward step refills", 2.0, 1.99, 0.1, false, true, true, true},
        {"re-created slots refill", 2.0, 2.01, 0.1, true, true, true, true},
        {"before the interval nothing", 2.0, 2.05, 0.1, false, true, false, false},
        {"no slots, no capture", -1.0, 2.0, 0.1, false, false, true, false},
    };
    for (const Case& c : cases) {
        const fx::EchoDecision d = fx::EchoSchedule(c.last, c.now, c.interval, c.recreated, c.slots);
        EXPECT_EQ(d.reset, c.reset) << c.what;
        EXPECT_EQ(d.capture, c.capture) << c.what;
    }
    MemorySettings settings;
    // With the flag set, the value passed in replaces the interval from the settings, but never
    // drops below 0.02 s.
    EXPECT_DOUBLE_EQ(fx::EchoIntervalFor(settings, true, 0.25f), 0.25);
    EXPECT_DOUBLE_EQ(fx::EchoIntervalFor(settings, true, 0.001f), 0.02);
}

TEST(StateClock, StepClampAndResets) {
    struct Case {
        const char* what;
        double last, now;
        bool recreated;
        bool reset;
        float step;
    };
    // A reset ignores the measured time and steps 1/60 s. Otherwise the step is kept between 1/240
    // and 1/15 s, so standing still gives a small step and not zero. The ordinary row writes its
    // result as 1.02 - 1.0 to get the same rounding as a subtraction of the two times.
    const Case cases[] = {
        {"first frame", -1.0, 1.0, false, true, 1.0f / 60.0f},
        {"ordinary step", 1.0, 1.02, false, false, static_cast<float>(1.02 - 1.0)},
        {"short step clamps to 1/240", 1.0, 1.001, false, false, 1.0f / 240.0f},
        {"no advance clamps to 1/240", 1.0, 1.0, false, false, 1.0f / 240.0f},
        {"long step clamps to 1/15", 1.0, 1.5, false, false, 1.0f / 15.0f},
        {"a gap of exactly 1 s is no reset", 1.0, 2.0, false, false, 1.0f / 15.0f},
        {"a gap above 1 s resets", 1.0, 2.01, false, true, 1.0f / 60.0f},
        {"backwards resets", 2.0, 1.0, false, true, 1.0f / 60.0f},
        {"re-creation resets", 1.0, 1.02, true, true, 1.0f / 60.0f},
    };
    for (const Case& c : cases) {
        const fx::MemoryClock clock = fx::StateClock(c.last, c.now, c.recreated);
        EXPECT_EQ(clock.reset, c.reset) << c.what;
        EXPECT_FLOAT_EQ(clock.step, c.step) << c.what;
    }
}

TEST(EnableSettings, RefusesBadValuesAndChangesNothing) {
    MemorySettings s;
    std::string error;
    // Fills the settings with accepted values first, so that a refused call which still wrote
    // something would show as a difference from them.
    EXPECT_TRUE(fx::EnableStateSettings(s, 0.5f, 3, &error));
    EXPECT_TRUE(s.stateEnabled);
    EXPECT_EQ(s.stateIterations, 3);
    EXPECT_TRUE(fx::EnablePreSettings(s, 0.25f, 2073600.0, 0, 0, &error));
    EXPECT_TRUE(fx::EnableHistorySettings(s, 2, 0.25f, 0.2f, &error));
    const MemorySettings good = s;

    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, which lets one table
        // hold calls of three different functions.
        bool (*call)(MemorySettings&, std::string*);
    };
    const Case bad[] = {
        {"state scale 0", [](MemorySettings& m, std::string* e) { return fx::EnableStateSettings(m, 0.0f, 1, e); }},
        {"state scale NaN", [](MemorySettings& m, std::string* e) { return fx::EnableStateSettings(m, NAN, 1, e); }},
        {"state iterations 0", [](MemorySettings& m, std::string* e) { return fx::EnableStateSettings(m, 1, 0, e); }},
        {"state iterations 65",
         [](MemorySettings& m, std::string* e) { return fx::EnableStateSettings(m, 1, 65, e); }},
        {"pre scale negative",
         [](MemorySettings& m, std::string* e) { return fx::EnablePreSettings(m, -1.0f, 4096, 0, 0, e); }},
        {"pre budget NaN",
         [](MemorySettings& m, std::string* e) { return fx::EnablePreSettings(m, 0.5f, NAN, 0, 0, e); }},
        {"pre fixed width without height",
         [](MemorySettings& m, std::string* e) { return fx::EnablePreSettings(m, 0.5f, 4096, 64, 0, e); }},
        {"pre fixed size negative",
         [](MemorySettings& m, std::string* e) { return fx::EnablePreSettings(m, 0.5f, 4096, -2, 8, e); }},
        {"history 5 frames",
         [](MemorySettings& m, std::string* e) { return fx::EnableHistorySettings(m, 5, 0.5f, 0.1f, e); }},
        {"history -1 frames",
         [](MemorySettings& m, std::string* e) { return fx::EnableHistorySettings(m, -1, 0.5f, 0.1f, e); }},
        {"history interval infinite",
         [](MemorySettings& m, std::string* e) { return fx::EnableHistorySettings(m, 2, 0.5f, INFINITY, e); }},
    };
    for (const Case& c : bad) {
        // Cleared before each call, so that a message left by the previous row cannot pass for
        // this one's.
        error.clear();
        EXPECT_FALSE(c.call(s, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(s.stateScale, good.stateScale) << c.what;
        EXPECT_EQ(s.stateIterations, good.stateIterations) << c.what;
        EXPECT_EQ(s.preScale, good.preScale) << c.what;
        EXPECT_EQ(s.prePixelBudget, good.prePixelBudget) << c.what;
        EXPECT_EQ(s.preFixedWidth, good.preFixedWidth) << c.what;
        EXPECT_EQ(s.echoFrames, good.echoFrames) << c.what;
        EXPECT_EQ(s.echoInterval, good.echoInterval) << c.what;
    }
}

// A target that cannot be made is reported once, not every frame, until it is made again or the
// stage starts over.
TEST(CreationNotice, LogsAFailureOnceUntilACreationSucceedsOrItIsReset) {
    fx::CreationNotice notice("Pre-pass: cannot create a target of");
    const fx::TargetSize size{640, 360};
    // One notice runs through all steps. The second failure in a row is silent; the success in
    // step 2 makes the failure in step 3 log again, and the reset before step 4 does the same
    // without a success.
    const struct {
        bool created;
        bool reset;  // before the creation
        const char* logged;
    } steps[] = {
        {false, false, "Pre-pass: cannot create a target of 640 x 360; skipped\n"},
        {false, false, ""},
        {true, false, ""},
        {false, false, "Pre-pass: cannot create a target of 640 x 360; skipped\n"},
        {false, true, "Pre-pass: cannot create a target of 640 x 360; skipped\n"},
        {false, false, ""},
    };
    int step = 0;
    for (const auto& s : steps) {
        if (s.reset) notice.Reset();
        // Captures each step on its own, so an empty expected text proves that this very step
        // printed nothing.
        testing::internal::CaptureStdout();
        // Note hands back the flag it was given, so a caller can report a creation and test its
        // success in one expression.
        EXPECT_EQ(notice.Note(s.created, size), s.created) << "step " << step;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.logged) << "step " << step;
        ++step;
    }
}

}  // namespace
