/*
 * Builds an OpenGL core context in stages, each resting on the one before: window class, window,
 * device context, pixel format, a legacy context, then the core context. Create stores each
 * lasting handle in its member as soon as it exists, so a later failure can call Destroy and
 * release what was made so far. Failures are reported through an optional error string, often
 * built by WinErrorText from the thread's last Windows error. Moves hand over the three handles
 * and null the source, so one object owns them at a time.
 */
#ifdef _WIN32

#include "hostkit/WglContext.h"

#include <windows.h>

#include <GL/glew.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribsFunc = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr const char* kWindowClass = "FxHostWglContextWindow";

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// GetLastError is read first because later calls can overwrite it; for the same reason callers
// build this text before they clean up. If Windows has no message for the code, the buffer stays
// empty and the number stands alone, as in "GetDC failed (Windows error 5)".
std::string WinErrorText(const char* what) {
    const DWORD code = GetLastError();
    char message[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                   sizeof(message), nullptr);
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    char buf[400];
    std::snprintf(buf, sizeof(buf), "%s failed (Windows error %lu%s%s)", what, static_cast<unsigned long>(code),
                  text.empty() ? "" : ": ", text.c_str());
    return buf;
}

// The class is registered once per process, and the statics keep the outcome: after a failure,
// later calls return false with the same stored reason.
bool RegisterWindowClass(std::string* error) {
    static std::once_flag once;
    static bool registered = false;
    static std::string failure;
    std::call_once(once, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        // Gives the window a private device context for its whole life, so the pixel format and
        // both contexts stay tied to one HDC.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        registered = RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        if (!registered) failure = WinErrorText("RegisterClassEx");
    });
    if (!registered) SetError(error, failure);
    return registered;
}

}  // namespace

WglContext::~WglContext() {
    Destroy();
}

WglContext::WglContext(WglContext&& other) noexcept
    : window(std::exchange(other.window, nullptr)),
      dc(std::exchange(other.dc, nullptr)),
      context(std::exchange(other.context, nullptr)) {}

WglContext& WglContext::operator=(WglContext&& other) noexcept {
    // Without this test a self-assignment would destroy the handles it is meant to keep.
    if (this != &other) {
        Destroy();
        window = std::exchange(other.window, nullptr);
        dc = std::exchange(other.dc, nullptr);
        context = std::exchange(other.context, nullptr);
    }
    return *this;
}

bool WglContext::Create(std::string* error, int major, int minor) {
    Destroy();
    if (!RegisterWindowClass(error)) return false;

    // Never shown: it only lends its device context and pixel format to the GL context.
    HWND hwnd = CreateWindowExA(0, kWindowClass, "fxhost GL", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                0, 0, 64, 64, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) {
        SetError(error, WinErrorText("CreateWindowEx (hidden GL window)"));
        return false;
    }
    window = hwnd;
    HDC hdc = GetDC(hwnd);
    if (!hdc) {
        SetError(error, WinErrorText("GetDC"));
        Destroy();
        return false;
    }
    dc = hdc;

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(hdc, &pfd);
    if (format == 0) {
        SetError(error, WinErrorText("ChoosePixelFormat (no OpenGL pixel format; is a display with GLX there?)"));
        Destroy();
        return false;
    }
    // A window's pixel format can be set just once, which is why Create starts from a new window
    // each time.
    if (!SetPixelFormat(hdc, format, &pfd)) {
        SetError(error, WinErrorText("SetPixelFormat"));
        Destroy();
        return false;
    }

    // wglCreateContextAttribsARB is only reachable through a current legacy context.
    HGLRC legacy = wglCreateContext(hdc);
    if (!legacy) {
        SetError(error, WinErrorText("wglCreateContext (legacy bootstrap context)"));
        Destroy();
        return false;
    }
    if (!wglMakeCurrent(hdc, legacy)) {
        SetError(error, WinErrorText("wglMakeCurrent (legacy bootstrap context)"));
        wglDeleteContext(legacy);
        Destroy();
        return false;
    }
    auto createContextAttribs =
        reinterpret_cast<CreateContextAttribsFunc>(reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    if (!createContextAttribs) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        SetError(error, "WGL has no wglCreateContextAttribsARB (WGL_ARB_create_context missing), so no core context");
        Destroy();
        return false;
    }
    // Name and value pairs closed by a zero: the default 4.1 request reads 0x2091, 4, 0x2092, 1,
    // 0x9126, 1, 0.
    const int attribs[] = {
        kContextMajorVersion, major,
        kContextMinorVersion, minor,
        kContextProfileMask, kContextCoreProfileBit,
        0,
    };
    HGLRC core = createContextAttribs(hdc, nullptr, attribs);
    // Read before the legacy context is released, since those WGL calls may replace the last
    // error.
    const DWORD createError = GetLastError();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!core) {
        char buf[200];
        std::snprintf(buf, sizeof(buf), "wglCreateContextAttribsARB(OpenGL %d.%d core) failed (error 0x%08lX)", major,
                      minor, static_cast<unsigned long>(createError));
        SetError(error, buf);
        Destroy();
        return false;
    }
    // Set before MakeCurrent, which works on this member and fails while it is null.
    context = core;
    if (!MakeCurrent(error)) {
        Destroy();
        return false;
    }

    // Entry points are looked up through the current context, so this has to follow MakeCurrent.
    if (!LoadAndCheck(major, minor, error)) {
        Destroy();
        return false;
    }
    return true;
}

bool WglContext::MakeCurrent(std::string* error) const {
    if (!context) {
        SetError(error, "no WGL context");
        return false;
    }
    if (!wglMakeCurrent(static_cast<HDC>(dc), static_cast<HGLRC>(context))) {
        SetError(error, WinErrorText("wglMakeCurrent"));
        return false;
    }
    return true;
}

bool WglContext::IsCurrent() const {
    // The null test matters: with no context here and none current on this thread, the two handles
    // would compare equal.
    return context && wglGetCurrentContext() == static_cast<HGLRC>(context);
}

// Releases in reverse order of creation, as the context and the HDC depend on the window. Each
// member is nulled after release, so repeated calls and half-built or moved-from objects need no
// special case.
void WglContext::Destroy() {
    if (context) {
        // Unbinds just its own context, so another one that is current on this thread stays
        // current.
        if (wglGetCurrentContext() == static_cast<HGLRC>(context)) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context));
        context = nullptr;
    }
    if (dc) {
        ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(dc));
        dc = nullptr;
    }
    if (window) {
        DestroyWindow(static_cast<HWND>(window));
        window = nullptr;
    }
}

std::string WglContext::RendererString() {
    if (!wglGetCurrentContext()) return "no current context";
    return DescribeCurrent();
}

#endif  // _WIN32
