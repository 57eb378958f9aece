/*
 * Opens a GLFW window with a current OpenGL core context and turns its key events into a queue.
 * PollEvents makes GLFW call OnKey, which appends to the queue that TakeKeys empties. Close undoes
 * whatever part of Open was reached, so it serves failed opens, reopening and destruction alike.
 * Sizing, titling and swapping need an open window.
 */
#include "hostkit/Window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// GLFW reports reasons through a callback, so the latest is kept here for Open to quote. It is a
// copy because GLFW's text may not outlive the callback.
std::string lastGlfwError;

void OnGlfwError(int code, const char* description) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), " (GLFW error 0x%X)", static_cast<unsigned>(code));
    lastGlfwError = std::string(description ? description : "unknown") + buf;
}

// Letters by the character they type in the user's keyboard layout (GLFW's key codes name
// positions on a US keyboard); Tab, arrows, Space and Escape by key.
LiveKey ToLiveKey(int key, int scancode) {
    switch (key) {
    case GLFW_KEY_TAB: return LiveKey::Tab;
    case GLFW_KEY_LEFT: return LiveKey::Left;
    case GLFW_KEY_RIGHT: return LiveKey::Right;
    case GLFW_KEY_SPACE: return LiveKey::Space;
    case GLFW_KEY_ESCAPE: return LiveKey::Escape;
    default: break;
    }
    const char* name = glfwGetKeyName(key, scancode);
    // Only one-byte names count. On a French layout the key at the US Q position is named "a" and
    // becomes Other, while the one at the US A position is named "q" and becomes Q.
    char letter = name && name[0] && !name[1] ? name[0] : 0;
    // Positions on the US keyboard decide only when GLFW has no name for the key; otherwise they
    // would override the user's layout.
    if (!name) {
        if (key == GLFW_KEY_R) letter = 'r';
        if (key == GLFW_KEY_S) letter = 's';
        if (key == GLFW_KEY_P) letter = 'p';
        if (key == GLFW_KEY_H) letter = 'h';
        if (key == GLFW_KEY_Q) letter = 'q';
        if (key == GLFW_KEY_E) letter = 'e';
    }
    switch (letter) {
    case 'r': case 'R': return LiveKey::R;
    case 's': case 'S': return LiveKey::S;
    case 'p': case 'P': return LiveKey::P;
    case 'h': case 'H': return LiveKey::H;
    case 'q': case 'Q': return LiveKey::Q;
    case 'e': case 'E': return LiveKey::E;
    default: return LiveKey::Other;
    }
}

}  // namespace

Window::~Window() {
    Close();
}

// Tests only that a display is named, with an empty variable counting as unset; whether it can be
// opened shows in glfwInit.
bool Window::DisplayNamed(std::string* error) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) return true;
    if (error) {
        *error = "no display: DISPLAY is not set (run it on a desktop, over 'ssh -X', or under Xvfb: "
                 "xvfb-run -s '-screen 0 1280x800x24' fxhost live ...)";
    }
    return false;
}

bool Window::Open(const std::string& title, int width, int height, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        Close();
        return false;
    };
    Close();
    std::string why;
    if (!DisplayNamed(&why)) return fail(why);
    // Set before glfwInit, which GLFW permits, so that a failing start is explained too. The
    // clearing keeps an earlier attempt's error out of this one's message.
    glfwSetErrorCallback(OnGlfwError);
    lastGlfwError.clear();
    if (!glfwInit()) return fail("no display: cannot open the window system: " + lastGlfwError);
    // Tracked apart from window: when window creation fails, Close still has to terminate GLFW.
    initialised = true;

    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    // Through EGL, so the renderer (which asks EGL for the current context) accepts it.
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!window) return fail("cannot make a window with an OpenGL 4.1 core context: " + lastGlfwError);
    // OnKey finds this object through the pointer, so the object must stay at its address while
    // the window is open.
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, OnKey);
    // GLEW's loading and the version query below both work on the current context, so this comes
    // first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    // GLEW's GLX half has nothing to do on an EGL context: that answer is fine once the core entry points load.
    glewExperimental = GL_TRUE;
    const GLenum glewStatus = glewInit();
    const bool entryPoints = glGenFramebuffers && glBlitFramebuffer && glGenVertexArrays && glCreateShader;
    if ((glewStatus != GLEW_OK && glewStatus != GLEW_ERROR_NO_GLX_DISPLAY) || !entryPoints)
        return fail("GLEW could not load the OpenGL entry points (glewInit returned " + std::to_string(glewStatus) + ")");
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Major and minor are compared as one number: 3.3 gives 33 and is refused, 4.1 gives 41 and
    // passes.
    if (major * 10 + minor < 41)
        return fail("the window's context is OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                    "; the plugin needs 4.1 core");
    // Empties the error queue, so that errors left by the setup are not blamed on the first
    // drawing calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

void Window::Close() {
    // The window goes before the library that owns it. Resetting both members makes a second Close
    // do nothing.
    if (window) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    if (initialised) {
        glfwTerminate();
        initialised = false;
    }
}

bool Window::ShouldClose() const {
    // A missing window counts as closed, so a loop that tests this ends.
    return !window || glfwWindowShouldClose(window);
}

void Window::PollEvents() {
    glfwPollEvents();
}

std::vector<KeyPress> Window::TakeKeys() {
    std::vector<KeyPress> out;
    // The swap leaves the queue empty: each press is handed out once, in the order it arrived.
    out.swap(keys);
    return out;
}

void Window::FramebufferSize(int* width, int* height) const {
    // In pixels, which on a scaled display can differ from the size given to Open.
    glfwGetFramebufferSize(window, width, height);
}

void Window::SetTitle(const std::string& title) {
    glfwSetWindowTitle(window, title.c_str());
}

void Window::SwapBuffers() {
    glfwSwapBuffers(window);
}

void Window::OnKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    if (!self) return;
    const LiveKey k = ToLiveKey(key, scancode);
    if (k == LiveKey::Other) return;
    // Holding a stepping key repeats it; the others act once.
    if (action == GLFW_REPEAT && k != LiveKey::Left && k != LiveKey::Right && k != LiveKey::Tab) return;
    // Shift is stored beside the key because r and R map to the same LiveKey.
    self->keys.push_back({k, (mods & GLFW_MOD_SHIFT) != 0});
}
