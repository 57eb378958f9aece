// One framebuffer with one colour texture: the destination of a pass and a texture for later passes.
#pragma once

#include <GL/glew.h>

#include "ffgl/FFGLAbi.h"

namespace fxgl {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Fails without touching anything when the target already exists; release first.
    bool Create(unsigned width, unsigned height, GLenum internalFormat);
    void Release();

    bool IsValid() const { return framebuffer != 0; }
    ffgl::FFGLTextureStruct GetTextureInfo() const;

    unsigned Width() const { return width; }
    unsigned Height() const { return height; }
    GLenum InternalFormat() const { return internalFormat; }
    GLuint Framebuffer() const { return framebuffer; }
    GLuint Texture() const { return texture; }

    // Clears the whole target to transparent black; the caller's framebuffer and viewport survive.
    void Clear();

private:
    unsigned width = 0;
    unsigned height = 0;
    GLenum internalFormat = GL_RGBA8;
    GLuint framebuffer = 0;
    GLuint texture = 0;
};

}  // namespace fxgl
