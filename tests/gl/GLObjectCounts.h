// Counts GL object names alive in the current context (names 1..limit), to find leaks across
// lifecycles: the GL tests and Qor Alpha's network tests compare counts before and after.
#pragma once

#include <GL/glew.h>

#include <string>

namespace fxtest {

struct GLObjectCounts {
    int textures = 0, framebuffers = 0, programs = 0, shaders = 0, buffers = 0, vertexArrays = 0, queries = 0,
        samplers = 0;
    bool operator==(const GLObjectCounts& o) const;
};
GLObjectCounts CountGLObjects(GLuint limit = 4096);
std::string Describe(const GLObjectCounts& counts);

}  // namespace fxtest
