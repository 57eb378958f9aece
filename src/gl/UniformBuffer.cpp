/*
 * Creates, fills and binds uniform buffers while leaving the host's bindings as they were.
 * Creating and updating go through the generic binding, which is read first and put back
 * afterwards. The scoped binding does the same for an indexed binding point, and BindUniformBlock
 * connects a program's block to such a point.
 */
#include "gl/UniformBuffer.h"

#include <cassert>
#include <utility>

namespace fxgl {

UniformBuffer::~UniformBuffer() { assert(buffer == 0 && "UniformBuffer destroyed without Release()"); }

// The members start at zero, so the assignment finds the empty destination it asserts.
UniformBuffer::UniformBuffer(UniformBuffer&& other) noexcept { *this = std::move(other); }

UniformBuffer& UniformBuffer::operator=(UniformBuffer&& other) noexcept {
    if (this != &other) {
        assert(buffer == 0);
        // Zeroing the source leaves one owner of the GL name and lets the source's destructor pass
        // its assert.
        buffer = std::exchange(other.buffer, 0u);
        size = std::exchange(other.size, std::size_t{0});
    }
    return *this;
}

bool UniformBuffer::Create(std::size_t bytes) {
    if (buffer != 0 || bytes == 0) {
        return false;
    }
    GLint generic = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &generic);
    glGenBuffers(1, &buffer);
    if (buffer == 0) {
        return false;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(generic));
    size = bytes;
    return true;
}

void UniformBuffer::Release() {
    if (buffer != 0) {
        glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    size = 0;
}

void UniformBuffer::Update(const void* data, std::size_t bytes) {
    // Too large a write is dropped whole: with 64 bytes of storage, 80 bytes change nothing, while
    // 48 replace the first 48 and keep the last 16.
    if (buffer == 0 || bytes > size) {
        return;
    }
    GLint generic = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &generic);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(generic));
}

ScopedUniformBinding::ScopedUniformBinding(GLuint bindingIndex, const UniformBuffer& buffer) : index(bindingIndex) {
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, &previous);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, index, &previousStart);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, index, &previousSize);
    // Binding to an index also replaces the generic binding, so that one is saved too, before the
    // bind below.
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previousGeneric);
    glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer.Buffer());
}

ScopedUniformBinding::~ScopedUniformBinding() {
    // A host that bound a range gets its range back, one that bound the whole buffer the whole buffer.
    if (previous != 0 && previousSize > 0) {
        // A host range at offset 256 of 128 bytes comes back through this call; a whole-buffer
        // binding reports size 0 and takes the other branch.
        glBindBufferRange(GL_UNIFORM_BUFFER, index, static_cast<GLuint>(previous),
                          static_cast<GLintptr>(previousStart), static_cast<GLsizeiptr>(previousSize));
    } else {
        glBindBufferBase(GL_UNIFORM_BUFFER, index, static_cast<GLuint>(previous));
    }
    // This comes last because either indexed call above overwrites the generic binding.
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previousGeneric));
}

bool BindUniformBlock(GLuint program, const char* block, GLuint index) {
    const GLuint blockIndex = glGetUniformBlockIndex(program, block);
    if (blockIndex == GL_INVALID_INDEX) {
        return false;
    }
    // The assignment is stored in the program, so it holds across draws until the program is
    // linked again.
    glUniformBlockBinding(program, blockIndex, index);
    return true;
}

}  // namespace fxgl
