// Scoped GL bindings: each restores on scope exit what a host or an enclosing pass had bound.
#pragma once

#include <GL/glew.h>

namespace ffglex {

// Binds a framebuffer to GL_FRAMEBUFFER and restores the previous draw and read bindings.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prevDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead));
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint prevDraw = 0;
    GLint prevRead = 0;
};

// Makes a program current; program 0 afterwards, as hosts expect it.
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a 2D texture on the active unit and unbinds it from that same unit afterwards.
class Scoped2DTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture) {
        GLint active = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        unit = static_cast<GLenum>(active);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    ~Scoped2DTextureBinding() {
        GLint active = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(static_cast<GLenum>(active));
    }
    Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
    Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;

private:
    GLenum unit = GL_TEXTURE0;
};

// Binds a vertex array; vertex array 0 afterwards.
class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// Restores the viewport that was set when the scope began.
class ScopedViewport {
public:
    ScopedViewport() { glGetIntegerv(GL_VIEWPORT, saved); }
    ~ScopedViewport() { glViewport(saved[0], saved[1], saved[2], saved[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint saved[4] = {0, 0, 0, 0};
};

}  // namespace ffglex
