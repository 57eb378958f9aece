/*
 * Tallies the live GL objects by kind into a struct of counts that can be compared with another
 * tally and printed as one line of text.
 */
#include "GLObjectCounts.h"

#include <sstream>

namespace fxtest {

bool GLObjectCounts::operator==(const GLObjectCounts& o) const {
    return textures == o.textures && framebuffers == o.framebuffers && programs == o.programs &&
           shaders == o.shaders && buffers == o.buffers && vertexArrays == o.vertexArrays && queries == o.queries &&
           samplers == o.samplers;
}

GLObjectCounts CountGLObjects(GLuint limit) {
    GLObjectCounts c;
    // Name 0 is never an object, so the scan starts at 1. A texture name counts only once it has
    // been bound. Textures and buffers have separate names, so texture 1 and buffer 1 both count.
    for (GLuint name = 1; name <= limit; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.queries += glIsQuery(name) ? 1 : 0;
        c.samplers += glIsSampler(name) ? 1 : 0;
    }
    return c;
}

std::string Describe(const GLObjectCounts& c) {
    std::ostringstream out;
    out << "textures " << c.textures << ", framebuffers " << c.framebuffers << ", programs " << c.programs
        << ", shaders " << c.shaders << ", buffers " << c.buffers << ", vertex arrays " << c.vertexArrays
        << ", queries " << c.queries << ", samplers " << c.samplers;
    return out.str();
}

}  // namespace fxtest
