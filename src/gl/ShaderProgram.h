// A linked GL program with a uniform-location cache. Identical programs in one context are shared
// through a process-wide, reference-counted cache, so instances of an effect compile once.
#pragma once

#include <GL/glew.h>

#include <string>
#include <unordered_map>

#include "gl/GLContext.h"

namespace fxgl {

struct ProgramCacheEntry {
    GLContextHandle context = nullptr;
    std::string key;
    GLuint program = 0;
    int references = 0;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    bool Compile(const char* vertexSource, const char* fragmentSource);
    void Release();

    bool IsReady() const { return program != 0; }
    GLuint GetProgram() const { return program; }

    // Setters act on the current program; a uniform the compiler removed (location -1) is ignored.
    void Set(const char* name, float x);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void SetInt(const char* name, int value);
    GLint Location(const char* name);

private:
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    ProgramCacheEntry* cacheEntry = nullptr;
    std::unordered_map<std::string, GLint> uniformLocations;
};

// Entries of a context that can no longer be trusted are never handed out again (a later context
// may reuse its address); their users still release them normally.
void RetirePrograms(GLContextHandle context);

// Entries alive in the program cache, for leak checks.
int ProgramCacheSize();

}  // namespace fxgl
