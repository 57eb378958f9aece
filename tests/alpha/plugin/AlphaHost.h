// Qor Alpha driven through its entry point as a host drives it: one instance with its input
// texture, an output framebuffer and a 60 fps host clock, plus the made-up pictures the tests
// show it. Builds on the hardening support of the main plugin's tests.
#pragma once

#include "HardeningSupport.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace fxalpha {

using namespace fxhard;

// A straight RGBA8 picture, bottom row first, made pixel by pixel.
using Picture = std::vector<unsigned char>;
using Colour = std::array<int, 4>;

inline Picture Paint(int w, int h, const std::function<Colour(int x, int y)>& at) {
    Picture p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = at(x, y);
            for (int k = 0; k < 4; ++k) {
                p[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<unsigned char>(std::clamp(c[k], 0, 255));
            }
        }
    return p;
}

// The main plugin's host slot (one instance, its input texture, an output framebuffer, a 60 fps host
// clock), for Qor Alpha, which has no look of its own to quieten.
class AlphaSlot : public Slot {
public:
    using Slot::Slot;

    // The host side and an instance with viewport {0, 0, w, h}; false if the plugin refuses.
    bool Create(int w, int h, GLenum outputFormat = GL_RGBA8) { return Slot::Create(w, h, outputFormat, {}, false); }

    // Frames of one picture; false at the first one refused.
    bool Frames(const Picture& rgba, int count) {
        SetInput(rgba);
        for (int i = 0; i < count; ++i) {
            if (Frame() != FF_SUCCESS) return false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
};

// Channel k (0..3) of pixel (x, y) of a read-back, 0..1.
inline float At(const Picture& p, int w, int x, int y, int k) {
    return p[(static_cast<size_t>(y) * w + x) * 4 + k] / 255.0f;
}

// Mean of channel k over the pixels for which `inside` holds.
inline float MeanOver(const Picture& p, int w, int h, int k, const std::function<bool(int, int)>& inside) {
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y)) {
                sum += At(p, w, x, y, k);
                ++count;
            }
    return count ? static_cast<float>(sum / count) : 0.0f;
}

}  // namespace fxalpha
