#pragma once

#include <string>

// True when no GL error is pending. Otherwise every pending error is taken, and *error (when
// given) says "<what> failed (GL error 0x....)" with the first.
bool CheckGL(const char* what, std::string* error);

// What every host context does once it is current, whatever the window system (EGL, WGL):
// load the entry points, check the version and profile, start with no GL error pending.
class GLContextBase {
protected:
    // Loads GL through GLEW and checks for at least major.minor core. On failure the caller
    // destroys its context; *error says why.
    static bool LoadAndCheck(int major, int minor, std::string* error);
    // "renderer, OpenGL version" of the current context.
    static std::string DescribeCurrent();
};
