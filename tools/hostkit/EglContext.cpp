/*
 * Gives the process an OpenGL context without a window or a surface. Create goes step by step:
 * open the display, check its extensions, choose the desktop API, make the context, make it
 * current, then load and check GL; a step that fails undoes the ones before it. The objects share
 * one display, counted in displayUsers, and the last to let go terminates it. A move hands both
 * handles on together with their share of that count.
 */
#ifndef _WIN32  // Windows builds WglContext.cpp instead.

#include "hostkit/EglContext.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <link.h>

namespace {

constexpr EGLenum kPlatformSurfacelessMesa = 0x31DD;
constexpr EGLint kContextMajorVersion = 0x3098;
constexpr EGLint kContextMinorVersion = 0x30FB;
constexpr EGLint kContextProfileMask = 0x30FD;
constexpr EGLint kContextCoreProfileBit = 0x1;

// Contexts share one display; terminating it under a live sibling would kill that context too.
std::mutex displayMutex;
// Read and changed with displayMutex held; it rises once per successful OpenDisplay and falls once
// per ReleaseDisplay.
int displayUsers = 0;


// eglGetError also resets the error, so this must run straight after the failed call, before
// another EGL call.
std::string EglErrorText(const char* what) {
    char buf[160];
    std::snprintf(buf, sizeof(buf), "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

// Spaces around both strings make the match whole-word: "EGL_KHR_surfaceless" is not found in a
// list that holds "EGL_KHR_surfaceless_context". A null list, which EGL returns when the query
// fails, counts as having nothing.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::string all = std::string(" ") + list + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Call with displayMutex held; the caller does the counting. A second call gets the same display
// back, and initialising it again does no harm.
EGLDisplay OpenDisplay(std::string* error) {
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExts, "EGL_MESA_platform_surfaceless")) {
        SetError(error, "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing)");
        return EGL_NO_DISPLAY;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        SetError(error, "eglGetPlatformDisplayEXT is not available");
        return EGL_NO_DISPLAY;
    }
    EGLDisplay dpy = getPlatformDisplay(kPlatformSurfacelessMesa, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) {
        SetError(error, EglErrorText("eglGetPlatformDisplayEXT(surfaceless)"));
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        SetError(error, EglErrorText("eglInitialize"));
        return EGL_NO_DISPLAY;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds: a render that succeeds exits 0 without a suppressions file (see below).
    KeepGLDriversMapped();
#endif
    return dpy;
}

// Terminates inside the lock, so that another thread's Create cannot open the display between the
// count reaching 0 and the end of it. The caller destroys its context first.
void ReleaseDisplay(EGLDisplay dpy) {
    std::lock_guard<std::mutex> lock(displayMutex);
    if (--displayUsers == 0) eglTerminate(dpy);
}

}  // namespace

EglContext::~EglContext() {
    Destroy();
}

// The emptied source has a null display, so its destructor returns at once and displayUsers stays
// right.
EglContext::EglContext(EglContext&& other) noexcept
    : display(std::exchange(other.display, nullptr)), context(std::exchange(other.context, nullptr)) {}

EglContext& EglContext::operator=(EglContext&& other) noexcept {
    if (this != &other) {
        Destroy();
        display = std::exchange(other.display, nullptr);
        context = std::exchange(other.context, nullptr);
    }
    return *this;
}

bool EglContext::Create(std::string* error, int major, int minor) {
    Destroy();
    EGLDisplay dpy = EGL_NO_DISPLAY;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        dpy = OpenDisplay(error);
        if (dpy == EGL_NO_DISPLAY) return false;
        ++displayUsers;
    }
    const char* exts = eglQueryString(dpy, EGL_EXTENSIONS);
    // The first extension allows a context without a framebuffer config, the second allows making
    // it current with no surface; both are relied on below.
    if (!HasExtension(exts, "EGL_KHR_no_config_context") || !HasExtension(exts, "EGL_KHR_surfaceless_context")) {
        SetError(error, "EGL display lacks EGL_KHR_no_config_context or EGL_KHR_surfaceless_context");
        ReleaseDisplay(dpy);
        return false;
    }
    // The bound API is per thread and starts as OpenGL ES; eglCreateContext would otherwise make
    // an ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        SetError(error, EglErrorText("eglBindAPI(EGL_OPENGL_API)"));
        ReleaseDisplay(dpy);
        return false;
    }
    const EGLint attribs[] = {
        kContextMajorVersion, major,
        kContextMinorVersion, minor,
        kContextProfileMask, kContextCoreProfileBit,
        EGL_NONE,
    };
    EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (ctx == EGL_NO_CONTEXT) {
        char what[80];
        std::snprintf(what, sizeof(what), "eglCreateContext(OpenGL %d.%d core)", major, minor);
        SetError(error, EglErrorText(what));
        ReleaseDisplay(dpy);
        return false;
    }
    // MakeCurrent reads the members, so they are set first. From here on Destroy does the undoing;
    // before this point ReleaseDisplay alone was enough.
    display = dpy;
    context = ctx;
    if (!MakeCurrent(error)) {
        Destroy();
        return false;
    }

    if (!LoadAndCheck(major, minor, error)) {
        Destroy();
        return false;
    }
    return true;
}

bool EglContext::MakeCurrent(std::string* error) const {
    if (!context) {
        SetError(error, "no EGL context");
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        SetError(error, EglErrorText("eglMakeCurrent"));
        return false;
    }
    return true;
}

bool EglContext::IsCurrent() const {
    // The null test keeps an empty object from matching a thread that has no current context.
    return context && eglGetCurrentContext() == context;
}

// Unbinds first because EGL puts off destroying a context that is still current. The display goes
// last, as destroying the context needs it.
void EglContext::Destroy() {
    if (!display) return;
    if (context) {
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        context = nullptr;
    }
    ReleaseDisplay(display);
    display = nullptr;
}

std::string EglContext::RendererString() {
    if (!eglGetCurrentContext()) return "no current context";
    return DescribeCurrent();
}

void KeepGLDriversMapped() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string::npos || path.find("libgallium") != std::string::npos) {
                // RTLD_NOLOAD loads nothing new, it just reopens what is already mapped;
                // RTLD_NODELETE then makes later closes leave the library in place.
                dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// What the leak checker excuses in sanitizer builds: Mesa's own libraries (their driver state lives
// until the process ends), nothing else; the tests' suppressions file excuses the same.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libEGL_mesa.so\nleak:libGLX_mesa.so\n"
           "leak:libglapi.so\nleak:libgbm.so\nleak:libdrm.so\n";
}
#endif

#endif  // _WIN32
