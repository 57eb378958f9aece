// The frame's timing from the host: the frame step every pass integrates over and the bar count
// behind beatClock. Both follow the host's time and bar phase, never the wall clock.
#pragma once

#include <algorithm>
#include <cmath>

namespace fx {

struct FrameTiming {
    float frameDt = 1.0f / 60.0f;
    // The previous frame's step, which the temporal smoothing of the stabilisation, mask and motion
    // passes uses; the physics integrates over this frame's. Their looks were tuned so.
    float smoothDt = 1.0f / 60.0f;
    double lastStepTime = -1.0;  // host time of the last step; below 0 before the first
    float barCount = 0.0f;
    float lastBarPhase = 0.0f;

    // 1/60 s on the first step and whenever host time does not advance, else the host-time step
    // clamped to [1/240 s, 1/15 s].
    void Step(double now) {
        if (lastStepTime < 0.0 || lastStepTime >= now) {
            frameDt = 1.0f / 60.0f;
        } else {
            frameDt = static_cast<float>(std::clamp(now - lastStepTime, 1.0 / 240.0, 1.0 / 15.0));
        }
        lastStepTime = now;
    }
    // Once per frame, before the first stage.
    void BeginFrame(double now, float barPhase) {
        smoothDt = frameDt;
        Step(now);
        AdvanceBar(barPhase);
    }
    // The next step is measured afresh (new field targets, new history).
    void RestartStep() { lastStepTime = -1.0; }
    // Once per frame: the host's phase falling by more than half a bar starts a new bar.
    void AdvanceBar(float phase) {
        if (lastBarPhase - 0.5f > phase) {
            barCount += 1.0f;
        }
        lastBarPhase = phase;
    }
    float BeatClock(float phase) const { return barCount + phase; }
    // Per-frame factor base^(60 dt), so rates do not depend on the frame rate.
    double PerFrame(double base) const { return std::pow(base, 60.0 * static_cast<double>(frameDt)); }
    // The same over the smoothing step.
    double PerSmoothingFrame(double base) const { return std::pow(base, 60.0 * static_cast<double>(smoothDt)); }
};

}  // namespace fx
