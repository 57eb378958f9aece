/*
 * Turns a frame number into the host time, tempo and bar phase that the plugin is told.
 */
#include "hostkit/HostTimeline.h"

#include <cmath>

HostTimeline::HostTimeline(double startSeconds, double framesPerSecond, float beatsPerMinute)
    : start(startSeconds), fps(framesPerSecond), bpm(beatsPerMinute) {}

double HostTimeline::TimeAt(std::int64_t frame) const {
    return start + static_cast<double>(frame) / fps;
}

float HostTimeline::BarPhaseAt(std::int64_t frame) const {
    return BarPhase(TimeAt(frame), bpm);
}

FrameClock HostTimeline::At(std::int64_t frame) const {
    FrameClock clock;
    clock.time = TimeAt(frame);
    clock.bpm = bpm;
    clock.barPhase = BarPhaseAt(frame);
    return clock;
}

float HostTimeline::BarPhase(double seconds, float beatsPerMinute) {
    // 240 is sixty seconds times four beats. At 120 bpm, 0.5 s is 0.25 bar; floor rounds
    // downwards, so -0.5 s gives 0.75 and not a negative phase.
    const double bars = seconds * static_cast<double>(beatsPerMinute) / 240.0;
    const float phase = static_cast<float>(bars - std::floor(bars));
    // Rounding to float can land exactly on 1.0, which is the next bar's 0.
    return phase >= 1.0f ? 0.0f : phase;
}
