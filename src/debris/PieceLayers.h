// The four float layers the debris pieces are blended into at the render size, as colour
// attachments 0..3 of one framebuffer: front, back, glow in front, glow behind with the floor
// shadow in alpha. Move-only; released with the context current, the target's destructor only checks.
#pragma once

#include <GL/glew.h>

#include "gl/RenderTarget.h"

namespace debris {

class PieceLayers {
public:
    static constexpr int kLayers = 4;
    // Full floats: the glows may sum past 1, and "over" stays within float rounding of the loop that
    // kept the layers in registers. Half floats would halve the memory (64 bytes a pixel here, 530 MB
    // at a 4K render size) but move faint glows, once a host divides by their small coverage, by up
    // to a fifth of the colour range.
    static constexpr GLenum kFormat = GL_RGBA32F;
    static constexpr unsigned kAllLayers = (1u << kLayers) - 1u;

    PieceLayers() = default;
    PieceLayers(PieceLayers&& other) noexcept;
    PieceLayers& operator=(PieceLayers&& other) noexcept;
    PieceLayers(const PieceLayers&) = delete;
    PieceLayers& operator=(const PieceLayers&) = delete;

    // Layers of this size, kept when they exist at it already; false leaves none.
    bool Ensure(int width, int height);
    void Release();
    bool IsValid() const { return target.IsValid(); }
    int Width() const { return target.IsValid() ? static_cast<int>(target.Width()) : 0; }
    int Height() const { return target.IsValid() ? static_cast<int>(target.Height()) : 0; }
    GLuint Framebuffer() const { return target.Framebuffer(); }
    // With the framebuffer bound: draws go to the layers of `mask` (bit k for layer k) alone, the
    // others are left out of the framebuffer (a software rasteriser then neither reads nor writes
    // them), and the layers drawn to count as holding pieces until the next clear.
    void Select(unsigned mask);
    // With the framebuffer bound: every layer to zeros, clearing only those drawn to since the last
    // clear (the others hold zeros still); leaves all layers selected.
    void Clear();
    // False while the layer holds zeros for certain.
    bool MayHoldPieces(int layer) const { return layer >= 0 && layer < kLayers && ((drawn >> layer) & 1u) != 0; }
    GLuint Texture(int layer) const { return layer >= 0 && layer < kLayers ? target.Texture(layer) : 0; }

private:
    // Read texel by texel only.
    fxgl::RenderTarget target;
    // The layers that may hold something other than zeros; new layers hold anything.
    unsigned drawn = 0;
};

}  // namespace debris
