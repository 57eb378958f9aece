#include "debris/PieceLayers.h"

#include <cassert>
#include <utility>

namespace debris {

PieceLayers::~PieceLayers() {
    // GL names must be released with the context current (Release); a destructor cannot know it is.
    assert(framebuffer == 0 && textures[0] == 0 && "PieceLayers destroyed without Release()");
}

PieceLayers::PieceLayers(PieceLayers&& other) noexcept { *this = std::move(other); }

PieceLayers& PieceLayers::operator=(PieceLayers&& other) noexcept {
    if (this != &other) {
        assert(framebuffer == 0);
        framebuffer = std::exchange(other.framebuffer, 0u);
        for (int k = 0; k < kLayers; ++k) textures[k] = std::exchange(other.textures[k], 0u);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        drawn = std::exchange(other.drawn, 0u);
    }
    return *this;
}

bool PieceLayers::Ensure(int w, int h) {
    if (framebuffer != 0 && width == w && height == h) {
        return true;
    }
    Release();
    if (w <= 0 || h <= 0) {
        return false;
    }
    GLint previousTexture = 0;
    GLint previousDraw = 0;
    GLint previousRead = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGenTextures(kLayers, textures);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLenum buffers[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(kFormat), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        // Read texel by texel only.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        buffers[k] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k);
        glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[k], GL_TEXTURE_2D, textures[k], 0);
    }
    glDrawBuffers(kLayers, buffers);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!complete) {
        Release();
        return false;
    }
    width = w;
    height = h;
    drawn = kAllLayers;
    return true;
}

void PieceLayers::Select(unsigned mask) {
    GLenum buffers[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        buffers[k] = (mask >> k) & 1u ? GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k) : GL_NONE;
    }
    glDrawBuffers(kLayers, buffers);
    drawn |= mask & kAllLayers;
}

void PieceLayers::Clear() {
    const unsigned toClear = drawn;
    Select(kAllLayers);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < kLayers; ++k) {
        if ((toClear >> k) & 1u) glClearBufferfv(GL_COLOR, k, zero);
    }
    drawn = 0;
}

void PieceLayers::Release() {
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
    width = height = 0;
    drawn = 0;
}

}  // namespace debris
