// Settings and the GL-free rules of the effect memory facilities (memory pass, pre-pass, echo
// history): target sizes, the echo capture schedule, the memory clock and the slot order.
#pragma once

#include <string>

namespace fx {

struct MemorySettings {
    bool stateEnabled = false;
    float stateScale = 1.0f;
    int stateIterations = 1;
    bool preEnabled = false;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;  // 1440 x 720
    int preFixedWidth = 0;
    int preFixedHeight = 0;
    int echoFrames = 0;
    float echoScale = 0.5f;
    float echoInterval = 0.1f;
};

// Pixel budget of the memory and of the echo frames: 1920 x 1080.
constexpr double kMemoryBudget = 2073600.0;
// Smallest budget the pre-pass accepts.
constexpr double kMinPreBudget = 4096.0;
constexpr int kMaxEchoFrames = 4;
// More passes per frame than this would stall the host's render thread.
constexpr int kMaxStateIterations = 64;
// Shortest capture gap a "Delay" parameter can ask for.
constexpr double kMinDelay = 0.02;

// Validating setters behind EnableState, EnablePre and EnableHistory. A value that is out of range
// (or not finite) is refused with a message in *error and leaves every setting unchanged.
bool EnableStateSettings(MemorySettings& settings, float scale, int iterations, std::string* error);
bool EnablePreSettings(MemorySettings& settings, float scale, double pixelBudget, int fixedWidth, int fixedHeight,
                       std::string* error);
bool EnableHistorySettings(MemorySettings& settings, int frames, float scale, float interval, std::string* error);

struct TargetSize {
    int width = 0;
    int height = 0;
    bool operator==(const TargetSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const TargetSize& o) const { return !(*this == o); }
};

// W x H scaled by s, each side at least 8; above budget both sides shrink by the same factor,
// truncated, and are raised to 8 again.
TargetSize MemorySize(double width, double height, double scale, double budget);

// The pre-pass keeps at least min(render height, 720) rows before the budget.
double PreEffectiveScale(float preScale, int renderHeight);
// Pre-pass size for a render size: the fixed size when one is set, else the size rule.
TargetSize PreSize(const MemorySettings& settings, int renderWidth, int renderHeight);
TargetSize StateSize(const MemorySettings& settings, int viewportWidth, int viewportHeight);
TargetSize EchoSize(const MemorySettings& settings, int viewportWidth, int viewportHeight);

// Slot shown as echoTex<index>: newest first, indices past the oldest repeat it. Never negative.
int EchoSlot(int echoWrite, int index, int echoFrames);

// Capture interval: a "Delay" parameter when the effect has one (at least 0.02 s), else the
// setting. The setting stays the 32-bit float it was given; comparisons widen it to double.
double EchoIntervalFor(const MemorySettings& settings, bool hasDelay, float delay);

struct EchoDecision {
    bool reset = false;    // refill every slot
    bool capture = false;  // draw this frame
};
// lastCapture below 0 means none; recreated is a re-creation of the slots this frame.
EchoDecision EchoSchedule(double lastCapture, double now, double interval, bool recreated, bool slotsExist);

struct MemoryClock {
    bool reset = false;  // clear the memory this frame
    float step = 1.0f / 60.0f;
};
// Memory step: 1/60 s on a reset (none yet, time going back, a gap over 1 s, a re-creation),
// otherwise the elapsed time clamped to 1/240 .. 1/15 s.
MemoryClock StateClock(double lastTime, double now, bool recreated);

}  // namespace fx
