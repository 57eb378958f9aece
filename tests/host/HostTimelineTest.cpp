// The host clock fxhost sends: time per frame and the bar phase that follows it.
#include "hostkit/HostTimeline.h"

#include <gtest/gtest.h>

TEST(HostTimeline, FrameTimesStepByOneOverFps) {
    const HostTimeline t(10.0, 4.0, 120.0f);
    EXPECT_DOUBLE_EQ(t.TimeAt(0), 10.0);
    // Four frames per second make each step 0.25 s, so frame 8 lands 2 s after the start time of
    // 10.
    EXPECT_DOUBLE_EQ(t.TimeAt(1), 10.25);
    EXPECT_DOUBLE_EQ(t.TimeAt(8), 12.0);
}

TEST(HostTimeline, BarPhaseFollowsTempoInFourFour) {
    // At 120 bpm a 4/4 bar lasts 2 s.
    EXPECT_FLOAT_EQ(HostTimeline::BarPhase(0.0, 120.0f), 0.0f);
    EXPECT_FLOAT_EQ(HostTimeline::BarPhase(0.5, 120.0f), 0.25f);
    EXPECT_FLOAT_EQ(HostTimeline::BarPhase(1.0, 120.0f), 0.5f);
    EXPECT_FLOAT_EQ(HostTimeline::BarPhase(2.0, 120.0f), 0.0f);
    // At 60 bpm the bar lasts 4 s, so 3 s is three quarters of it.
    EXPECT_FLOAT_EQ(HostTimeline::BarPhase(3.0, 60.0f), 0.75f);
}

TEST(HostTimeline, BarPhaseStaysBelowOneForNegativeAndHugeTimes) {
    // -0.1 s is -0.05 of a bar and must wrap upwards to 0.95. The last value has a phase so close
    // to 1 that plain narrowing to float would round it to 1.0.
    for (double t : {-0.1, -3.0, 1e9 + 0.3, 4095.999999, 2.0 - 1e-12}) {
        const float phase = HostTimeline::BarPhase(t, 120.0f);
        EXPECT_GE(phase, 0.0f) << t;
        EXPECT_LT(phase, 1.0f) << t;
    }
}

TEST(HostTimeline, FrameClockCarriesAllThree) {
    const HostTimeline t(1.0, 2.0, 120.0f);
    const FrameClock c = t.At(1);
    EXPECT_DOUBLE_EQ(c.time, 1.5);
    EXPECT_FLOAT_EQ(c.bpm, 120.0f);
    // Frame 1 at 2 fps is 1.5 s, and 1.5 of a 2 s bar is 0.75.
    EXPECT_FLOAT_EQ(c.barPhase, 0.75f);
}
