#include "gl/ShaderProgram.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <vector>

#include "ffgl/Log.h"

namespace fxgl {

namespace {

struct ProgramCache {
    std::mutex mutex;
    std::vector<ProgramCacheEntry*> entries;
};

// Never freed: programs may be released during process exit after static destructors ran.
ProgramCache& Cache() {
    static auto* cache = new ProgramCache();
    return *cache;
}

std::string MakeKey(const char* vertexSource, const char* fragmentSource) {
    // Vertex, geometry (none here) and fragment texts, then attribute bindings (none here).
    std::string key(vertexSource);
    key += '\x01';
    key += '\x01';
    key += fragmentSource;
    key += '\x01';
    return key;
}

GLuint CompileStage(GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        return 0;
    }
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
        ffglex::LogMessage((stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ") +
                           log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

ShaderProgram::~ShaderProgram() {
    assert(program == 0 && vertexShader == 0 && fragmentShader == 0 && "ShaderProgram destroyed without Release()");
}

bool ShaderProgram::Compile(const char* vertexSource, const char* fragmentSource) {
    if (!vertexSource || !fragmentSource || !*vertexSource || !*fragmentSource) {
        return false;
    }
    Release();
    const GLContextHandle context = CurrentGLContext();
    std::string key = MakeKey(vertexSource, fragmentSource);

    ProgramCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (ProgramCacheEntry* entry : cache.entries) {
            // A program deleted behind our back is skipped, never handed out again.
            if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
                ++entry->references;
                cacheEntry = entry;
                program = entry->program;
                uniformLocations.clear();
                return true;
            }
        }
    }

    vertexShader = CompileStage(GL_VERTEX_SHADER, vertexSource);
    if (vertexShader != 0) {
        fragmentShader = CompileStage(GL_FRAGMENT_SHADER, fragmentSource);
    }
    if (vertexShader == 0 || fragmentShader == 0) {
        Release();
        return false;
    }

    uniformLocations.clear();
    program = glCreateProgram();
    if (program == 0) {
        Release();
        return false;
    }
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char log[1024] = {0};
        glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
        ffglex::LogMessage(std::string("Fragment Shader error: ") + log);
        Release();
        return false;
    }

    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    vertexShader = 0;
    fragmentShader = 0;

    auto* entry = new ProgramCacheEntry{context, std::move(key), program, 1};
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.entries.push_back(entry);
    }
    cacheEntry = entry;
    return true;
}

void ShaderProgram::Release() {
    if (cacheEntry) {
        ProgramCacheEntry* entry = cacheEntry;
        cacheEntry = nullptr;
        bool last = false;
        ProgramCache& cache = Cache();
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            if (--entry->references < 1) {
                last = true;
                for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
                    if (*it == entry) {
                        cache.entries.erase(it);
                        break;
                    }
                }
            }
        }
        if (last) {
            if (glIsProgram(entry->program)) {
                glDeleteProgram(entry->program);
            }
            delete entry;
        }
        // Never delete a program another user still shares.
        program = 0;
    }
    if (vertexShader != 0) {
        glDeleteShader(vertexShader);
        vertexShader = 0;
    }
    if (fragmentShader != 0) {
        glDeleteShader(fragmentShader);
        fragmentShader = 0;
    }
    if (program != 0) {
        glDeleteProgram(program);
        program = 0;
    }
    uniformLocations.clear();
}

GLint ShaderProgram::Location(const char* name) {
    if (program == 0) {
        return -1;
    }
    auto it = uniformLocations.find(name);
    if (it != uniformLocations.end()) {
        return it->second;
    }
    const GLint location = glGetUniformLocation(program, name);
    uniformLocations.emplace(name, location);
    return location;
}

void ShaderProgram::Set(const char* name, float x) {
    const GLint location = Location(name);
    if (location >= 0) glUniform1f(location, x);
}

void ShaderProgram::Set(const char* name, float x, float y) {
    const GLint location = Location(name);
    if (location >= 0) glUniform2f(location, x, y);
}

void ShaderProgram::Set(const char* name, float x, float y, float z, float w) {
    const GLint location = Location(name);
    if (location >= 0) glUniform4f(location, x, y, z, w);
}

void ShaderProgram::SetInt(const char* name, int value) {
    const GLint location = Location(name);
    if (location >= 0) glUniform1i(location, value);
}

void RetirePrograms(GLContextHandle context) {
    static const char retired = 0;
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (ProgramCacheEntry* entry : cache.entries) {
        if (entry->context == context) {
            entry->context = &retired;
        }
    }
}

int ProgramCacheSize() {
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return static_cast<int>(cache.entries.size());
}

}  // namespace fxgl
