#pragma once

#include "hostkit/LiveControls.h"

#include <string>
#include <vector>

struct GLFWwindow;

struct KeyPress {
    LiveKey key = LiveKey::Other;
    bool shift = false;
};

// A desktop window with its own OpenGL 4.1 core context (GLFW), created through EGL so the host
// kit's renderer sees it as the current context, with GLEW loaded. One window per process.
class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Whether a window system is named in the environment (DISPLAY or WAYLAND_DISPLAY); a reason when not.
    static bool DisplayNamed(std::string* error);
    // Fails with a reason: no display, no 4.1 core context.
    bool Open(const std::string& title, int width, int height, std::string* error);
    void Close();

    bool ShouldClose() const;
    // Handles pending window events; key presses are collected for TakeKeys().
    void PollEvents();
    std::vector<KeyPress> TakeKeys();
    void FramebufferSize(int* width, int* height) const;
    void SetTitle(const std::string& title);
    void SwapBuffers();

private:
    static void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods);

    GLFWwindow* window = nullptr;
    bool initialised = false;
    std::vector<KeyPress> keys;
};
