/*
 * Makes, moves, clears and frees one framebuffer together with its colour textures. Create either
 * leaves a complete target or gives everything back through Release, so a nonzero framebuffer name
 * marks a usable one. Create and Clear put back the bindings they change. Release must run with
 * the context current before the object is destroyed or assigned to.
 */
#include "gl/RenderTarget.h"

#include <cassert>
#include <utility>

#include "gl/ScopedBindings.h"

namespace fxgl {

RenderTarget::~RenderTarget() {
    // GL names must be released with the context current (Release); a destructor cannot know it is.
    assert(framebuffer == 0 && textures[0] == 0 && "RenderTarget destroyed without Release()");
}

// The member defaults describe an empty target, so the assertion in the assignment holds here.
RenderTarget::RenderTarget(RenderTarget&& other) noexcept { *this = std::move(other); }

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        // Names held here would be overwritten and lost to GL, so the destination has to be
        // released first.
        assert(framebuffer == 0 && textures[0] == 0);
        width = std::exchange(other.width, 0u);
        height = std::exchange(other.height, 0u);
        internalFormat = other.internalFormat;
        colours = std::exchange(other.colours, 1);
        framebuffer = std::exchange(other.framebuffer, 0u);
        for (int i = 0; i < kMaxColours; ++i) {
            textures[i] = std::exchange(other.textures[i], 0u);
        }
    }
    return *this;
}

bool RenderTarget::Create(unsigned w, unsigned h, GLenum format, int colourCount, GLenum filter) {
    if (framebuffer != 0) {
        return false;
    }
    if (colourCount < 1 || colourCount > kMaxColours) {
        return false;
    }
    width = w;
    height = h;
    internalFormat = format;
    colours = colourCount;

    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) {
        Release();
        return false;
    }
    // Slots from `colours` up stay 0, which Release skips.
    glGenTextures(colours, textures);
    for (int i = 0; i < colours; ++i) {
        if (textures[i] == 0) {
            Release();
            return false;
        }
    }

    // The caller's binding on the active unit is put back so a host's texture state survives.
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    // No pixels are uploaded, so the type merely has to be valid beside GL_RGBA; the internal
    // format decides the storage. The texels are undefined until a clear or a draw.
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    for (int i = 0; i < colours; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_RGBA, type, nullptr);
        // GL's default minifying filter expects mipmaps and just level 0 exists, so `filter` must
        // be one that uses none or the texture is incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    bool complete = false;
    {
        // The inner block ends this binding before Release may delete the framebuffer.
        ScopedFBOBinding bind(framebuffer);
        GLenum buffers[kMaxColours] = {};
        for (int i = 0; i < colours; ++i) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, textures[i], 0);
        }
        // Draw buffers belong to the framebuffer object, so this is set once here.
        if (colours > 1) {
            // A new framebuffer object already draws to attachment 0, so one colour needs no call.
            // With three, outputs 0, 1 and 2 go to attachments 0, 1 and 2.
            glDrawBuffers(colours, buffers);
        }
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

// Can be called repeatedly and on a half-made target. Size, format and colour count keep their
// last values.
void RenderTarget::Release() {
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
    for (GLuint& texture : textures) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
            texture = 0;
        }
    }
}

void RenderTarget::Clear() {
    if (framebuffer == 0) {
        return;
    }
    // glClearBuffer leaves the host's clear colour alone; scissor is off by the host contract.
    ScopedFBOBinding bind(framebuffer);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < colours; ++i) {
        // The index counts draw buffers, not attachments; the mapping set in Create makes the two
        // equal.
        glClearBufferfv(GL_COLOR, i, transparent);
    }
}

}  // namespace fxgl
