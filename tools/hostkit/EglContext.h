#pragma once

#ifdef _WIN32
// Windows has no EGL here: the WGL context has the same interface and takes the same name.
#include "hostkit/WglContext.h"
using EglContext = WglContext;
#else

#include "hostkit/GLContextBase.h"

#include <string>

// A headless OpenGL 4.1 core context on EGL's surfaceless platform (Mesa llvmpipe on CI).
// Owns the context; made current on the creating thread; GLEW is loaded once it is current.
class EglContext : public GLContextBase {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(EglContext&& other) noexcept;
    EglContext& operator=(EglContext&& other) noexcept;
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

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
    void* display = nullptr;
    void* context = nullptr;
};

// Mesa unloads its driver when the last display goes at exit; the leak checker then sees the driver's
// own blocks with frames it can no longer name, so suppressions by library cannot excuse them. This
// keeps every loaded GL driver mapped until the process ends (call it once a display is initialised).
void KeepGLDriversMapped();

#endif  // _WIN32
