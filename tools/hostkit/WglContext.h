#pragma once

#include "hostkit/GLContextBase.h"

#include <string>

// A hidden-window OpenGL 4.1 core context on Windows (WGL): the Windows counterpart of
// EglContext, with the same interface, which EglContext.h names EglContext on Windows.
// A hidden window gives the device context; wglCreateContextAttribsARB, found through a
// short-lived legacy context, makes the core context. Owns the context; made current on the
// creating thread; GLEW is loaded once it is current. Rendering goes to the host's own
// framebuffers, never to the window.
class WglContext : public GLContextBase {
public:
    WglContext() = default;
    ~WglContext();
    WglContext(WglContext&& other) noexcept;
    WglContext& operator=(WglContext&& other) noexcept;
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    // Creates the context, makes it current and loads GL entry points.
    // Returns false with a reason in *error when no usable context can be had.
    bool Create(std::string* error, int major = 4, int minor = 1);
    bool MakeCurrent(std::string* error = nullptr) const;
    bool IsCurrent() const;
    bool IsValid() const { return context != nullptr; }
    void Destroy();

    // GL_RENDERER and GL_VERSION of the current context, for logs and skip messages.
    static std::string RendererString();

private:
    void* window = nullptr;   // HWND
    void* dc = nullptr;       // HDC of the window
    void* context = nullptr;  // HGLRC
};
