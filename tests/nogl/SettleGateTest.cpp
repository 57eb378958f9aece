// The settle rule that keeps program builds out of drags: a choice settles only after it has stayed
// the same for both the time and the frame count, counted from the frame that changed it.
#include <gtest/gtest.h>

#include <vector>

#include "gl/SettleGate.h"

namespace {

struct Frame {
    unsigned choice;
    double seconds;  // since the previous frame
    bool settled;
};

struct SettleCase {
    const char* name;
    std::vector<Frame> frames;
};

TEST(SettleGate, SettlesAfterBothTheTimeAndTheFramesAndNeverWhileTheChoiceChangesEveryFrame) {
    // Half a second and two frames, as the plugin's variants use.
    const SettleCase cases[] = {
        // Binary fractions, so that the sums are exact.
        {"fast frames wait for the time", {{1, 0.125, false}, {1, 0.125, false}, {1, 0.125, false},
                                           {1, 0.0625, false}, {1, 0.0625, true}, {1, 0.125, true}}},
        {"slow frames wait for the frames", {{1, 5.0, false}, {1, 5.0, true}, {1, 5.0, true}}},
        {"a drag never settles", {{1, 5.0, false}, {2, 5.0, false}, {1, 5.0, false}, {2, 5.0, false}, {3, 5.0, false}}},
        {"a change starts over", {{1, 1.0, false}, {1, 1.0, true}, {2, 1.0, false}, {2, 1.0, false}, {2, 1.0, true}}},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        fxgl::SettleGate gate(0.5, 2);
        double now = 96.0;
        gate.Reset(1, now);
        // The choice at Reset counts as the frame that changed it.
        for (size_t i = 0; i < c.frames.size(); ++i) {
            now += c.frames[i].seconds;
            EXPECT_EQ(gate.Observe(c.frames[i].choice, now), c.frames[i].settled) << "frame " << i;
        }
    }
}

TEST(SettleGate, ARestartedClockWaitsAgain) {
    fxgl::SettleGate gate(0.5, 2);
    gate.Reset(7, 0.0);
    EXPECT_FALSE(gate.Observe(7, 1.0));
    EXPECT_TRUE(gate.Observe(7, 2.0));
    // A new clock reads small numbers: the wait counts from the restart, in its time and frames.
    gate.Restart(0.0);
    EXPECT_FALSE(gate.Observe(7, 0.25));
    EXPECT_FALSE(gate.Observe(7, 0.375));
    EXPECT_TRUE(gate.Observe(7, 0.5));
}

}  // namespace
