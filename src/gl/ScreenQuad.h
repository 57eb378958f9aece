// Two triangles covering the viewport, with uv (0,0) at the bottom-left and (1,1) at the top-right.
#pragma once

#include <GL/glew.h>

namespace fxgl {

class ScreenQuad {
public:
    ScreenQuad() = default;
    ~ScreenQuad();
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;

    bool Initialise();
    void Draw() const;
    // The quad drawn instances times (the vertex stage places each by gl_InstanceID).
    void DrawInstanced(GLsizei instances) const;
    void Release();

private:
    GLuint vertexArray = 0;
    GLuint buffer = 0;
};

}  // namespace fxgl
