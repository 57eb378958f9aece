/*
 * Uploads a fixed quad once and draws it through a vertex array that remembers the attribute
 * layout. The draw methods do nothing until Initialise has succeeded, and after drawing they leave
 * vertex array 0 bound, not the caller's.
 */
#include "gl/ScreenQuad.h"

#include <cassert>

namespace fxgl {

namespace {

// Per vertex: u, v, then x, y, z. Attribute 0 (position) reads xyz, attribute 1 (uv) reads uv.
const GLfloat kQuadVertices[6][5] = {
    {0, 1, -1, 1, 0}, {1, 1, 1, 1, 0}, {0, 0, -1, -1, 0},
    {0, 0, -1, -1, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, -1, 0},
};
// Guards the byte offsets used in Initialise: 6 vertices * 5 floats * 4 bytes = 120.
static_assert(sizeof(kQuadVertices) == 120, "six vertices of 20 bytes");

}  // namespace

ScreenQuad::~ScreenQuad() { assert(vertexArray == 0 && buffer == 0 && "ScreenQuad destroyed without Release()"); }

bool ScreenQuad::Initialise() {
    // Frees an earlier quad, so a repeated call leaks nothing.
    Release();
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &buffer);
    if (vertexArray == 0 || buffer == 0) {
        Release();
        return false;
    }
    GLint previousBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Position follows the two uv floats, so it starts at byte 2 * 4 = 8.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), reinterpret_cast<const void*>(8));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(GLfloat), nullptr);
    glBindVertexArray(0);
    // The attribute pointers have already captured the buffer, so this binding can go back to the
    // caller's.
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
    return true;
}

void ScreenQuad::Draw() const {
    if (vertexArray == 0 || buffer == 0) {
        return;
    }
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void ScreenQuad::DrawInstanced(GLsizei instances) const {
    if (vertexArray == 0 || buffer == 0 || instances < 1) {
        return;
    }
    glBindVertexArray(vertexArray);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    glBindVertexArray(0);
}

// Needs the context current.
void ScreenQuad::Release() {
    if (vertexArray != 0) {
        glDeleteVertexArrays(1, &vertexArray);
        vertexArray = 0;
    }
    if (buffer != 0) {
        glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
}

}  // namespace fxgl
