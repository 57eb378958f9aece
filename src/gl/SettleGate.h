// Tells when a choice (a program variant's key, a material's shape) has stayed the same long enough
// to spend a program build on it, where the driver builds inside the frame (see PendingProgram): at
// least `seconds` on the caller's clock and `frames` frames after the frame that changed it, so a
// choice that changes every frame, as in a drag, never settles however slow the frames are.
#pragma once

#include <cstdint>

namespace fxgl {

class SettleGate {
public:
    SettleGate(double seconds, int frames) : settleSeconds(seconds), settleFrames(frames) {}

    // Starts over with this choice at this time, as if it had just changed.
    void Reset(std::uint32_t choice, double now) {
        key = choice;
        since = now;
        frames = 0;
    }
    // Restarts the wait of the current choice (the caller's clock was replaced).
    void Restart(double now) { Reset(key, now); }
    // Called once per frame with the frame's choice; true once it has settled.
    bool Observe(std::uint32_t choice, double now) {
        if (choice != key) {
            Reset(choice, now);
        } else if (frames < settleFrames) {
            ++frames;
        }
        return frames >= settleFrames && now - since >= settleSeconds;
    }

private:
    double settleSeconds;
    int settleFrames;
    std::uint32_t key = 0xFFFFFFFFu;
    double since = 0.0;
    int frames = 0;
};

}  // namespace fxgl
