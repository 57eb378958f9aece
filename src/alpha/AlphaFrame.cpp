/*
 * Plain arithmetic that the stages share, from the key's rotation to the working size, and the
 * binding of the picture for a pass.
 */
#include "alpha/AlphaFrame.h"

#include <algorithm>
#include <cmath>

namespace alpha {

float AlphaSettings::KeyTurn() const {
    const float hue = keyColour == KeyColour::Green ? 1.0f / 3.0f : keyColour == KeyColour::Blue ? 2.0f / 3.0f : keyHue;
    // Green is the zero point, so blue turns by a third of a circle, about 2.09 radians.
    return (hue - 1.0f / 3.0f) * 6.28318531f;
}

void WorkSize(int width, int height, int* workWidth, int* workHeight) {
    const double longSide = std::max(width, height);
    // 1920 x 1080 gives min(0.5, 0.333), so 640 x 360. The inner max prevents a division by zero.
    const double scale = std::min(0.5, 640.0 / std::max(longSide, 1.0));
    *workWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    *workHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

int InputTexelStep(int inputWidth, int inputHeight, int workWidth, int workHeight) {
    const int step = inputWidth / std::max(workWidth, 1);
    const bool whole = step * workWidth == inputWidth && step * workHeight == inputHeight;
    return whole && step % 2 == 1 ? step : 0;
}

float RatePerSecond(float rate60, float dt) {
    const float keep = std::clamp(1.0f - rate60, 0.0f, 1.0f);
    // With rate60 0.5 and dt 1/30, 1 - 0.5^2 moves 0.75 of the way.
    return 1.0f - std::pow(keep, 60.0f * dt);
}

void BindInput(fxgl::PassScope& pass, const AlphaFrame& frame, int unit) {
    pass.Texture(unit, "inputTexture", frame.input);
    pass.Uniform("maxUV", frame.maxU, frame.maxV);
}

}  // namespace alpha
