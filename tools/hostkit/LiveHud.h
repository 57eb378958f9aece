#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

// The live preview's heads-up display: lines of text (stb_easy_font) on a dark translucent panel
// in the top-left corner of the window's framebuffer. Create/Release with the window's context current.
class LiveHud {
public:
    LiveHud() = default;
    ~LiveHud();
    LiveHud(const LiveHud&) = delete;
    LiveHud& operator=(const LiveHud&) = delete;

    bool Create(std::string* error);
    // Draws into the bound draw framebuffer of the given size; leaves program, VAO, buffers and blending off.
    void Draw(const std::vector<std::string>& lines, int framebufferWidth, int framebufferHeight);
    void Release();
    // How many lines the panel holds in a framebuffer this high.
    static int LinesThatFit(int framebufferHeight);

private:
    GLuint program = 0;
    GLuint vao = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLint viewSizeLocation = -1;
    GLsizei indexCapacity = 0;
    std::vector<unsigned char> vertices;
};
