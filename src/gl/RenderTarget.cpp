#include "gl/RenderTarget.h"

#include <cassert>
#include <utility>

#include "ffgl/ScopedBindings.h"

namespace fxgl {

RenderTarget::~RenderTarget() {
    // GL names must be released with the context current (Release); a destructor cannot know it is.
    assert(framebuffer == 0 && texture == 0 && "RenderTarget destroyed without Release()");
}

RenderTarget::RenderTarget(RenderTarget&& other) noexcept { *this = std::move(other); }

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        assert(framebuffer == 0 && texture == 0);
        width = std::exchange(other.width, 0u);
        height = std::exchange(other.height, 0u);
        internalFormat = other.internalFormat;
        framebuffer = std::exchange(other.framebuffer, 0u);
        texture = std::exchange(other.texture, 0u);
    }
    return *this;
}

bool RenderTarget::Create(unsigned w, unsigned h, GLenum format) {
    if (framebuffer != 0) {
        return false;
    }
    width = w;
    height = h;
    internalFormat = format;

    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) {
        Release();
        return false;
    }
    glGenTextures(1, &texture);
    if (texture == 0) {
        Release();
        return false;
    }

    // The caller's binding on the active unit is put back so a host's texture state survives.
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

    bool complete = false;
    {
        ffglex::ScopedFBOBinding bind(framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

void RenderTarget::Release() {
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

ffgl::FFGLTextureStruct RenderTarget::GetTextureInfo() const {
    return ffgl::FFGLTextureStruct{width, height, width, height, texture};
}

void RenderTarget::Clear() {
    if (framebuffer == 0) {
        return;
    }
    // glClearBuffer leaves the host's clear colour alone; scissor is off by the host contract.
    ffglex::ScopedFBOBinding bind(framebuffer);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
}

}  // namespace fxgl
