// Scoped GL bindings for set-up code outside the frame path (target creation, clears): each asks GL
// what was bound and restores it on scope exit. The frame path restores recorded host state instead.
#pragma once

#include <GL/glew.h>

namespace fxgl {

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

}  // namespace fxgl
