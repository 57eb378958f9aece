// One framebuffer with one colour texture (or two, for a pass that writes two fields in one draw): the
// destination of a pass and a texture for later passes.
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

    static constexpr int kMaxColours = 2;

    // Fails without touching anything when the target already exists; release first. With two
    // colours, fragment output 0 goes to Texture(0) and output 1 to Texture(1).
    bool Create(unsigned width, unsigned height, GLenum internalFormat, int colours = 1);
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
    GLuint textures[kMaxColours] = {0, 0};
    int colours = 1;
};

}  // namespace fxgl
