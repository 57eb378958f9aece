// Shared pieces of the GL tests: one headless context per test process, small textures with known
// content, and read-back of targets as floats.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/RenderTarget.h"

namespace fxtest {

// Makes the process's context current; false (with a reason) when this machine has none.
bool ContextAvailable(std::string* why);

// A GL test that finds no context is reported as skipped, never as passed.
#define FX_REQUIRE_GL()                                              \
    do {                                                             \
        std::string fxNoGlReason;                                    \
        if (!::fxtest::ContextAvailable(&fxNoGlReason)) {            \
            GTEST_SKIP() << "no OpenGL context: " << fxNoGlReason;   \
        }                                                            \
    } while (0)

struct Rgba {
    float r, g, b, a;
};

// An RGBA8 texture of w x h texels from row-major bytes, bottom row first. Linear filtering, clamped.
GLuint MakeTexture8(int w, int h, const std::vector<unsigned char>& rgba);
// A float texture (GL_RGBA32F) of w x h texels from row-major floats, bottom row first.
GLuint MakeTextureF(int w, int h, const std::vector<float>& rgba);
void DeleteTexture(GLuint texture);

// The whole target (one of its colours) as floats, bottom row first.
std::vector<Rgba> ReadTarget(const fxgl::RenderTarget& target, int colour = 0);
// The currently bound read framebuffer, area x, y, w, h, as RGBA8 bytes.
std::vector<unsigned char> ReadBound8(int x, int y, int w, int h);

// Counts GL object names alive in the context (names 1..limit), to find leaks across lifecycles.
struct GLObjectCounts {
    int textures = 0, framebuffers = 0, programs = 0, shaders = 0, buffers = 0, vertexArrays = 0, queries = 0;
    bool operator==(const GLObjectCounts& o) const;
};
GLObjectCounts CountGLObjects(GLuint limit = 4096);
std::string Describe(const GLObjectCounts& counts);

}  // namespace fxtest
