/*
 * Holds the GL steps that do not depend on the window system: draining the error queue, loading
 * entry points through GLEW and checking what kind of context was obtained. The loader needs a
 * current context and has to run before other GL calls, as these go through pointers that GLEW
 * fills.
 */
#include "hostkit/GLContextBase.h"

#include <GL/glew.h>

#include <cstdio>

bool CheckGL(const char* what, std::string* error) {
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) return true;
    // glGetError hands out one flag per call; flags left behind would be blamed on a later step.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (error) {
        char buf[128];
        std::snprintf(buf, sizeof(buf), "%s failed (GL error 0x%04X)", what, code);
        *error = buf;
    }
    return false;
}

bool GLContextBase::LoadAndCheck(int major, int minor, std::string* error) {
    auto fail = [&](const char* text) {
        if (error) *error = text;
        return false;
    };
    // Must be set before glewInit, so that GLEW asks for entry points even where the extension
    // list does not announce them.
    glewExperimental = GL_TRUE;
    const GLenum glewStatus = glewInit();
    const bool entryPointsLoaded = glGenFramebuffers && glGenVertexArrays && glCreateShader && glBindSampler &&
                                   glGetStringi;
    // Without an X display GLEW's GLX half fails after the core entry points are loaded: that is fine.
    if ((glewStatus != GLEW_OK && glewStatus != GLEW_ERROR_NO_GLX_DISPLAY) || !entryPointsLoaded) {
        char buf[160];
        std::snprintf(buf, sizeof(buf), "GLEW could not load the OpenGL entry points (glewInit returned %u)",
                      static_cast<unsigned>(glewStatus));
        return fail(buf);
    }
    GLint gotMajor = 0, gotMinor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &gotMajor);
    glGetIntegerv(GL_MINOR_VERSION, &gotMinor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Versions compare as two-digit numbers: 4.1 counts as 41 and satisfies a request for 3.3.
    if (gotMajor * 10 + gotMinor < major * 10 + minor || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
        char buf[160];
        std::snprintf(buf, sizeof(buf), "context is OpenGL %d.%d (profile mask 0x%X), need %d.%d core", gotMajor,
                      gotMinor, static_cast<unsigned>(profile), major, minor);
        return fail(buf);
    }
    // glewInit may leave an error behind on a core context; start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

std::string GLContextBase::DescribeCurrent() {
    // glGetString gives null on failure, which a std::string must not be built from.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer ? renderer : "?") + ", OpenGL " + (version ? version : "?");
}
