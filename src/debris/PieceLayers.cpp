/*
 * Tracks in a bit mask which float layers may hold non-zero texels, so that clearing skips the
 * rest. Ensure marks new storage as drawn, Select adds the layers it opens, and Clear empties the
 * marked ones, so Clear must come between Ensure and the first blending.
 */
#include "debris/PieceLayers.h"

#include <utility>

namespace debris {

PieceLayers::PieceLayers(PieceLayers&& other) noexcept { *this = std::move(other); }

PieceLayers& PieceLayers::operator=(PieceLayers&& other) noexcept {
    if (this != &other) {
        target = std::move(other.target);
        drawn = std::exchange(other.drawn, 0u);
    }
    return *this;
}

bool PieceLayers::Ensure(int w, int h) {
    if (target.IsValid() && Width() == w && Height() == h) {
        return true;
    }
    Release();
    if (w <= 0 || h <= 0 ||
        !target.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), kFormat, kLayers, GL_NEAREST)) {
        return false;
    }
    drawn = kAllLayers;
    return true;
}

void PieceLayers::Select(unsigned mask) {
    GLenum buffers[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        // Each layer keeps its own slot: mask 5 gives attachment 0, none, attachment 2, none.
        buffers[k] = (mask >> k) & 1u ? GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k) : GL_NONE;
    }
    glDrawBuffers(kLayers, buffers);
    drawn |= mask & kAllLayers;
}

void PieceLayers::Clear() {
    // Copied before Select, which marks all four layers and would make every clear a full one.
    const unsigned toClear = drawn;
    Select(kAllLayers);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < kLayers; ++k) {
        if ((toClear >> k) & 1u) glClearBufferfv(GL_COLOR, k, zero);
    }
    drawn = 0;
}

void PieceLayers::Release() {
    target.Release();
    drawn = 0;
}

}  // namespace debris
