// One framebuffer with one or more colour textures of one size and format (several for a pass that
// writes several fields or layers in one draw): the destination of a pass and its textures for
// later passes.
#pragma once

#include <GL/glew.h>

namespace fxgl {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Every GL 4.1 context offers at least eight colour attachments and draw buffers.
    static constexpr int kMaxColours = 8;

    // Fails without touching anything when the target already exists; release first. With several
    // colours, fragment output k goes to Texture(k). filter: how the textures are sampled
    // (GL_NEAREST for data read texel by texel).
    bool Create(unsigned width, unsigned height, GLenum internalFormat, int colours = 1, GLenum filter = GL_LINEAR);
    void Release();

    bool IsValid() const { return framebuffer != 0; }

    unsigned Width() const { return width; }
    unsigned Height() const { return height; }
    GLenum InternalFormat() const { return internalFormat; }
    GLuint Framebuffer() const { return framebuffer; }
    GLuint Texture(int colour = 0) const { return colour >= 0 && colour < colours ? textures[colour] : 0; }
    int Colours() const { return colours; }

    // Clears every colour of the target to transparent black; the caller's framebuffer and viewport survive.
    void Clear();

private:
    unsigned width = 0;
    unsigned height = 0;
    GLenum internalFormat = GL_RGBA8;
    GLuint framebuffer = 0;
    GLuint textures[kMaxColours] = {};
    int colours = 1;
};

}  // namespace fxgl
