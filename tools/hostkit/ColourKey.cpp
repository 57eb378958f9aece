#include "hostkit/ColourKey.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the measure of dark pixels, where a few levels of noise are a large share, near zero.
constexpr float kDarkBias = 16.0f;
// Below this a key colour has no channel that clearly leads.
constexpr float kLeastDominance = 0.15f;
// A named colour's screen is measured on pixels of its hue at least this strong.
constexpr float kScreenHue = 0.1f;

float Chroma(const std::uint8_t* p, float* cb) {
    *cb = -0.168736f * p[0] - 0.331264f * p[1] + 0.5f * p[2];
    return 0.5f * p[0] - 0.418688f * p[1] - 0.081312f * p[2];
}

}  // namespace

ColourKey::ColourKey(const ColourKeySettings& s) : settings(s) {
    const std::uint8_t* k = settings.colour;
    const int lead = static_cast<int>(std::max_element(k, k + 3) - k);
    const float others = std::max(k[(lead + 1) % 3], k[(lead + 2) % 3]);
    const float dominance = (k[lead] - others) / (k[lead] + kDarkBias);
    if (dominance >= kLeastDominance) {
        dominant = lead;
        keyScreenness = dominance;
    }
}

float ColourKey::Screenness(const std::uint8_t* p) const {
    const float others = std::max(p[(dominant + 1) % 3], p[(dominant + 2) % 3]);
    return (p[dominant] - others) / (p[dominant] + kDarkBias);
}

void ColourKey::Matte(const Image& frame, std::vector<std::uint8_t>* matte) const {
    const size_t pixels = static_cast<size_t>(frame.Width()) * frame.Height();
    matte->assign(pixels, 255);
    const float similarity = static_cast<float>(settings.similarity);
    const float blend = static_cast<float>(settings.blend);
    if (dominant < 0) {
        float keyCb = 0.0f;
        const float keyCr = Chroma(settings.colour, &keyCb);
        for (size_t i = 0; i < pixels; ++i) {
            float cb = 0.0f;
            const float cr = Chroma(frame.Data() + i * 4, &cb);
            const float d = std::sqrt(((cb - keyCb) * (cb - keyCb) + (cr - keyCr) * (cr - keyCr)) / (255.0f * 255.0f * 2.0f));
            const float a = d <= similarity ? 0.0f : blend > 0.0f ? std::min(1.0f, (d - similarity) / blend) : 1.0f;
            (*matte)[i] = static_cast<std::uint8_t>(std::lround(255.0f * a));
        }
        return;
    }
    float screen = keyScreenness;
    if (settings.measureScreen) {
        std::vector<float> hue;
        for (size_t i = 0; i < pixels; i += 3) {
            const float s = Screenness(frame.Data() + i * 4);
            if (s >= kScreenHue) hue.push_back(s);
        }
        // Too few pixels of the hue: no screen to measure; the named colour stands.
        if (hue.size() * 3 * 20 >= pixels) {
            std::nth_element(hue.begin(), hue.begin() + static_cast<std::ptrdiff_t>(hue.size() / 2), hue.end());
            screen = hue[hue.size() / 2];
        }
    }
    // Shares of the screen's own measure: at `full` and above the pixel is screen, at `none` and
    // below it is the person.
    const float full = std::clamp(1.0f - 2.0f * similarity, 0.05f, 1.0f);
    const float none = full - std::max(0.15f, 4.0f * blend);
    for (size_t i = 0; i < pixels; ++i) {
        const float s = Screenness(frame.Data() + i * 4) / screen;
        const float a = std::clamp((full - s) / (full - none), 0.0f, 1.0f);
        (*matte)[i] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
}

void ColourKey::Despill(Image* frame) const {
    if (dominant < 0) return;
    const size_t pixels = static_cast<size_t>(frame->Width()) * frame->Height();
    std::uint8_t* p = frame->Data();
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        const std::uint8_t others = std::max(p[(dominant + 1) % 3], p[(dominant + 2) % 3]);
        if (p[dominant] > others) p[dominant] = others;
    }
}
