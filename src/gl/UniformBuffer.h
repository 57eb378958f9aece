// A uniform buffer object: one GL buffer whose bytes a program reads through a std140 uniform block.
// Move-only; the move leaves the source empty. Released with the context current (Release); the
// destructor only checks that nothing is left.
#pragma once

#include <GL/glew.h>

#include <cstddef>

namespace fxgl {

class UniformBuffer {
public:
    UniformBuffer() = default;
    ~UniformBuffer();
    UniformBuffer(UniformBuffer&& other) noexcept;
    UniformBuffer& operator=(UniformBuffer&& other) noexcept;
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    // A buffer of `bytes` bytes, contents undefined; fails without touching anything when one exists.
    bool Create(std::size_t bytes);
    void Release();
    bool IsValid() const { return buffer != 0; }
    GLuint Buffer() const { return buffer; }
    std::size_t Size() const { return size; }

    // Writes bytes from the start; the generic uniform-buffer binding is put back afterwards.
    void Update(const void* data, std::size_t bytes);

private:
    GLuint buffer = 0;
    std::size_t size = 0;
};

// Binds a buffer to one indexed uniform-buffer binding point for a scope and puts back what the
// host had there (and on the generic binding) when the scope ends.
class ScopedUniformBinding {
public:
    ScopedUniformBinding(GLuint index, const UniformBuffer& buffer);
    ~ScopedUniformBinding();
    ScopedUniformBinding(const ScopedUniformBinding&) = delete;
    ScopedUniformBinding& operator=(const ScopedUniformBinding&) = delete;

private:
    GLuint index;
    GLint previous = 0;
    GLint64 previousStart = 0;
    GLint64 previousSize = 0;
    GLint previousGeneric = 0;
};

// Points a program's uniform block at a binding point; false when the program has no such block.
bool BindUniformBlock(GLuint program, const char* block, GLuint index);

}  // namespace fxgl
