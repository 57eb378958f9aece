#include "ffgl/GLInit.h"

#include <GL/glew.h>

namespace ffglex {

namespace {

// The entry points this plugin layer and the effects call (glGetStringi: the extension list, read to
// learn whether the driver compiles programs in the background).
bool RequiredEntryPointsPresent() {
    return glCreateShader && glShaderSource && glCompileShader && glGetShaderiv && glGetShaderInfoLog &&
           glCreateProgram && glAttachShader && glDetachShader && glLinkProgram && glGetProgramiv &&
           glGetProgramInfoLog && glUseProgram && glDeleteShader && glDeleteProgram && glIsProgram &&
           glGetUniformLocation && glGetActiveUniform && glProgramUniform1f && glProgramUniform2f &&
           glProgramUniform1i && glDrawBuffers &&
           glGenFramebuffers && glDeleteFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
           glCheckFramebufferStatus && glGenVertexArrays && glDeleteVertexArrays && glBindVertexArray &&
           glGenBuffers && glDeleteBuffers && glBindBuffer && glBufferData && glVertexAttribPointer &&
           glEnableVertexAttribArray && glActiveTexture && glClearBufferfv && glGenQueries && glDeleteQueries &&
           glQueryCounter && glBeginQuery && glEndQuery && glGetQueryObjectui64v && glGetQueryObjectiv &&
           glGetStringi;
}

bool LoadEntryPoints() {
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    if (result == GLEW_OK) {
        return RequiredEntryPointsPresent();
    }
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    // On an EGL context GLEW loads every entry point and then finds no GLX display to query.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY) {
        return RequiredEntryPointsPresent();
    }
#endif
    return false;
}

}  // namespace

bool EnsureGLEntryPoints() {
    static const bool loaded = LoadEntryPoints();
    return loaded;
}

}  // namespace ffglex
