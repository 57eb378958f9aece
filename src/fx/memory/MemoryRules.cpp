/*
 * Pure arithmetic behind the memory stages, with no GL calls and no state of its own. The Enable
 * functions check values and store them in MemorySettings; the size functions turn those settings
 * into target sizes, nearly all through MemorySize. EchoSchedule and StateClock decide from two
 * times whether a stage starts over, and the calling stage keeps the last time between frames.
 */
#include "fx/memory/MemoryRules.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// Halves away from zero; callers pass finite values far inside the int range.
int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

// Sizes beyond any GL texture limit are refused before they reach the rounding.
constexpr double kLargestSide = 65536.0;

}  // namespace

// Every check comes before the first assignment, which is what leaves the settings untouched on a
// refusal. error may be null. The two setters below follow the same order.
bool EnableStateSettings(MemorySettings& settings, float scale, int iterations, std::string* error) {
    if (!PositiveFinite(scale)) {
        if (error) *error = "EnableState: scale must be a number above 0";
        return false;
    }
    if (iterations < 1 || iterations > kMaxStateIterations) {
        if (error) *error = "EnableState: iterations must be 1 to " + std::to_string(kMaxStateIterations);
        return false;
    }
    settings.stateEnabled = true;
    settings.stateScale = scale;
    settings.stateIterations = iterations;
    return true;
}

bool EnablePreSettings(MemorySettings& settings, float scale, double pixelBudget, int fixedWidth, int fixedHeight,
                       std::string* error) {
    if (!PositiveFinite(scale)) {
        if (error) *error = "EnablePre: scale must be a number above 0";
        return false;
    }
    // NaN needs its own test because it compares false with everything. Zero and negative budgets
    // pass here; PreSize raises them to kMinPreBudget.
    if (std::isnan(pixelBudget) || pixelBudget > kLargestSide * kLargestSide) {
        if (error) *error = "EnablePre: pixel budget must be a number of pixels";
        return false;
    }
    if (fixedWidth < 0 || fixedHeight < 0 || (fixedWidth > 0 && fixedHeight == 0)) {
        if (error) *error = "EnablePre: a fixed size needs a width and a height above 0";
        return false;
    }
    settings.preEnabled = true;
    settings.preScale = scale;
    settings.prePixelBudget = pixelBudget;
    settings.preFixedWidth = fixedWidth;
    // A height without a width is accepted but dropped, so preFixedWidth alone tells whether a
    // fixed size is set.
    settings.preFixedHeight = fixedWidth > 0 ? fixedHeight : 0;
    return true;
}

bool EnableHistorySettings(MemorySettings& settings, int frames, float scale, float interval, std::string* error) {
    if (frames < 0 || frames > kMaxEchoFrames) {
        if (error) *error = "EnableHistory: frames must be 0 to 4";
        return false;
    }
    if (!PositiveFinite(scale)) {
        if (error) *error = "EnableHistory: scale must be a number above 0";
        return false;
    }
    if (!std::isfinite(interval) || interval < 0.0f) {
        if (error) *error = "EnableHistory: interval must be 0 or more seconds";
        return false;
    }
    settings.echoFrames = frames;
    settings.echoScale = scale;
    settings.echoInterval = interval;
    return true;
}

TargetSize MemorySize(double width, double height, double scale, double budget) {
    // Non-finite input counts as 0 and ends up as the 8 pixel minimum. With the scale capped at
    // 16, a side reaches at most 65536 * 16 = 1048576, which fits an int.
    const double W = std::clamp(std::isfinite(width) ? width : 0.0, 0.0, kLargestSide);
    const double H = std::clamp(std::isfinite(height) ? height : 0.0, 0.0, kLargestSide);
    const double s = std::clamp(std::isfinite(scale) ? scale : 0.0, 0.0, 16.0);
    int w = std::max(8, RoundToInt(W * s));
    int h = std::max(8, RoundToInt(H * s));
    // Multiplied as doubles, since the product of two large sides would overflow an int.
    const double pixels = static_cast<double>(w) * static_cast<double>(h);
    if (budget > 0.0 && pixels > budget) {
        // The area must shrink by pixels / budget, so each side shrinks by its square root. For
        // 3840 x 2160 and a budget of 2073600 the ratio is 4 and f is 0.5, giving 1920 x 1080. A
        // side raised back to 8 can leave the result above the budget.
        const double f = 1.0 / std::sqrt(pixels / budget);
        w = std::max(8, static_cast<int>(static_cast<double>(w) * f));
        h = std::max(8, static_cast<int>(static_cast<double>(h) * f));
    }
    return {w, h};
}

double PreEffectiveScale(float preScale, int renderHeight) {
    const double hr = static_cast<double>(renderHeight);
    if (hr > 720.0) {
        // At 1080 rows a preScale of 0.5 is raised to 720 / 1080, which keeps 720 rows. At 2160
        // rows the floor is only 1/3, so 0.5 stands and gives 1080 rows.
        return std::max(static_cast<double>(preScale), 720.0 / hr);
    }
    return std::max(static_cast<double>(preScale), 1.0);
}

TargetSize PreSize(const MemorySettings& settings, int renderWidth, int renderHeight) {
    // A fixed size is used exactly as given, without the budget or the 8 pixel minimum.
    if (settings.preFixedWidth > 0) {
        return {settings.preFixedWidth, settings.preFixedHeight};
    }
    // MemorySize takes a budget of 0 or less as no limit; the max keeps such a value from getting
    // there.
    return MemorySize(renderWidth, renderHeight, PreEffectiveScale(settings.preScale, renderHeight),
                      std::max(settings.prePixelBudget, kMinPreBudget));
}

TargetSize StateSize(const MemorySettings& settings, int viewportWidth, int viewportHeight) {
    return MemorySize(viewportWidth, viewportHeight, settings.stateScale, kMemoryBudget);
}

TargetSize EchoSize(const MemorySettings& settings, int viewportWidth, int viewportHeight) {
    return MemorySize(viewportWidth, viewportHeight, settings.echoScale, kMemoryBudget);
}

// echoWrite is the slot to be written next, so the newest copy lies one behind it. For echoWrite
// 1, index 2 and 4 frames, (1 - 1 - 2) % 4 is -2 in C++, and adding 4 gives slot 2. One addition
// is enough because the remainder is always above -echoFrames.
int EchoSlot(int echoWrite, int index, int echoFrames) {
    if (echoFrames < 1) {
        return 0;
    }
    const int back = std::min(std::max(index, 0), echoFrames - 1);
    const int slot = (echoWrite - 1 - back) % echoFrames;
    return slot < 0 ? slot + echoFrames : slot;
}

double EchoIntervalFor(const MemorySettings& settings, bool hasDelay, float delay) {
    if (hasDelay) {
        return std::max(static_cast<double>(delay), kMinDelay);
    }
    return static_cast<double>(settings.echoInterval);
}

EchoDecision EchoSchedule(double lastCapture, double now, double interval, bool recreated, bool slotsExist) {
    const double elapsed = now - lastCapture;
    EchoDecision d;
    d.reset = lastCapture < 0.0 || elapsed < 0.0 || elapsed > 1.5 || recreated;
    d.capture = slotsExist && (d.reset || elapsed >= interval);
    return d;
}

MemoryClock StateClock(double lastTime, double now, bool recreated) {
    const double elapsed = now - lastTime;
    MemoryClock c;
    c.reset = lastTime < 0.0 || elapsed < 0.0 || elapsed > 1.0 || recreated;
    if (!c.reset) {
        // A repeated time, with 0 elapsed, is not a reset and still steps by 1/240 s. On a reset
        // the step keeps its default from MemoryClock.
        c.step = static_cast<float>(std::clamp(elapsed, 1.0 / 240.0, 1.0 / 15.0));
    }
    return c;
}

}  // namespace fx
