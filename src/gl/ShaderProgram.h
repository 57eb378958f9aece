// A linked GL program with its uniform locations, read once after linking. Identical programs in one
// context are shared through a process-wide, reference-counted cache, so instances of an effect
// compile once. Uniforms are written into this program (glProgramUniform), whichever is current.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "gl/GLContext.h"

namespace fxgl {

class PendingProgram;

struct UniformLocation {
    std::string name;
    GLint location = -1;
};

struct ProgramCacheEntry {
    GLContextHandle context = nullptr;
    std::string key;
    GLuint program = 0;
    int references = 0;
    // Active uniforms, sorted by name; arrays appear under their base name.
    std::vector<UniformLocation> uniforms;
    // Who set the program's uniforms last (see ClaimUniforms).
    const void* uniformOwner = nullptr;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    // Moves leave the source empty; the destination of an assignment must be empty (released), as
    // releasing needs the context.
    ShaderProgram(ShaderProgram&& other) noexcept { Swap(other); }
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;

    bool Compile(const char* vertexSource, const char* fragmentSource);
    void Release();
    // Exchanges the linked programs of two holders (both in the same context).
    void Swap(ShaderProgram& other) noexcept;

    bool IsReady() const { return program != 0; }
    GLuint GetProgram() const { return program; }

    // Setters write into this program; a uniform the compiler removed (location -1) is ignored.
    void Set(const char* name, float x) { SetAt(Location(name), x); }
    void Set(const char* name, float x, float y) { SetAt(Location(name), x, y); }
    void Set(const char* name, float x, float y, float z, float w) { SetAt(Location(name), x, y, z, w); }
    void SetInt(const char* name, int value) { SetIntAt(Location(name), value); }
    void SetAt(GLint location, float x);
    void SetAt(GLint location, float x, float y);
    void SetAt(GLint location, float x, float y, float z, float w);
    void SetIntAt(GLint location, int value);
    // From the table read after linking; -1 for a name that is no active uniform. Asks GL nothing.
    GLint Location(const char* name) const;

    // Instances share programs, so a caller that sends only changed values must know whether someone
    // else wrote in between: true when owner was the last to claim, and owner is the last from now on.
    bool ClaimUniforms(const void* owner);

private:
    // Builds programs in steps and hands them over through these.
    friend class PendingProgram;
    static std::string CacheKey(const char* vertexSource, const char* fragmentSource);
    // Takes this context's cached program of the key, if there is one.
    bool TakeCached(const std::string& key);
    // Takes a linked program into the cache and this holder; an identical program that another
    // holder finished meanwhile is shared instead, and `linked` deleted.
    void Adopt(GLuint linked, std::string key);

    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    ProgramCacheEntry* cacheEntry = nullptr;
};

// Entries of a context that can no longer be trusted are never handed out again (a later context
// may reuse its address); their users still release them normally.
void RetirePrograms(GLContextHandle context);

// Entries alive in the program cache, for leak checks.
int ProgramCacheSize();

}  // namespace fxgl
