#pragma once

#include <cstdint>

// What the host tells the plugin about time for one frame.
struct FrameClock {
    double time = 0.0;      // host time in seconds (code 20)
    float bpm = 120.0f;     // code 38
    float barPhase = 0.0f;  // position in the bar, 0..1 (code 38)
};

// The host's transport: frame k plays at start + k / fps, and the bar phase follows the tempo
// with four beats to the bar, so phase = fract(time * bpm / 240).
class HostTimeline {
public:
    HostTimeline() = default;
    HostTimeline(double startSeconds, double framesPerSecond, float beatsPerMinute);

    double TimeAt(std::int64_t frame) const;
    float BarPhaseAt(std::int64_t frame) const;
    FrameClock At(std::int64_t frame) const;

    double Start() const { return start; }
    double Fps() const { return fps; }
    float Bpm() const { return bpm; }

    static float BarPhase(double seconds, float beatsPerMinute);

private:
    double start = 0.0;
    double fps = 60.0;
    float bpm = 120.0f;
};
