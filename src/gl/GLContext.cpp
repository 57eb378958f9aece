/*
 * Returns the handle of the GL context current on this thread, from WGL on Windows and elsewhere
 * from EGL, then GLX.
 */
#include "gl/GLContext.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fxgl {

#ifdef _WIN32

GLContextHandle CurrentGLContext() { return wglGetCurrentContext(); }

#else

namespace {

using GetContextFunc = void* (*)();

// The host may drive us through EGL or GLX; look both up at run time so neither is a link dependency.
GetContextFunc LookUp(const char* const* libraries, const char* symbol) {
    if (void* fn = dlsym(RTLD_DEFAULT, symbol)) {
        return reinterpret_cast<GetContextFunc>(fn);
    }
    for (const char* const* lib = libraries; *lib; ++lib) {
        // RTLD_NOLOAD finds only a library the process has already loaded, so the search brings in
        // no second GL library. The handle is not closed, which keeps the returned function valid.
        if (void* handle = dlopen(*lib, RTLD_LAZY | RTLD_NOLOAD)) {
            if (void* fn = dlsym(handle, symbol)) {
                return reinterpret_cast<GetContextFunc>(fn);
            }
        }
    }
    return nullptr;
}

}  // namespace

GLContextHandle CurrentGLContext() {
    static const char* const eglLibraries[] = {"libEGL.so.1", "libEGL.so", nullptr};
    static const char* const glxLibraries[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
    // Looked up once, at the first call; a null result is kept as well.
    static const GetContextFunc eglGetCurrentContext = LookUp(eglLibraries, "eglGetCurrentContext");
    static const GetContextFunc glXGetCurrentContext = LookUp(glxLibraries, "glXGetCurrentContext");
    if (eglGetCurrentContext) {
        // Null here only means that no EGL context is current, so GLX is still asked.
        if (void* context = eglGetCurrentContext()) {
            return context;
        }
    }
    if (glXGetCurrentContext) {
        if (void* context = glXGetCurrentContext()) {
            return context;
        }
    }
    return nullptr;
}

#endif

}  // namespace fxgl
