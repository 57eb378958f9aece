/*
 * Shares linked GL programs between ShaderProgram objects through a process-wide cache keyed by
 * context and source texts. TakeCached and Adopt attach an object to a reference-counted entry;
 * Release detaches it, and the last one out deletes the program with its entry. Uniform locations
 * are read once, when a program enters the cache, then looked up by Location and written by the
 * setters without binding the program. The mutex guards the entry list and the counts.
 */
#include "gl/ShaderProgram.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <vector>

#include "gl/Log.h"
#include "gl/PendingProgram.h"
#include "gl/ProcessWide.h"

namespace fxgl {

namespace {

struct ProgramCache {
    std::mutex mutex;
    // Held by pointer, because ShaderProgram objects keep an entry's address while the vector
    // grows and shrinks.
    std::vector<ProgramCacheEntry*> entries;
};

// Freed with the library once no program is cached; a program released later (a host's teardown at
// process exit) still finds its entry.
bool CacheIdle(const ProgramCache& cache) { return cache.entries.empty(); }
ProcessWide<ProgramCache> cacheState{&CacheIdle};

ProgramCache& Cache() { return cacheState.Get(); }

// Every active uniform of a linked program with its location, sorted by name.
std::vector<UniformLocation> ReadUniforms(GLuint program) {
    std::vector<UniformLocation> table;
    GLint count = 0;
    GLint longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::string name(static_cast<size_t>(std::max(longest, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type,
                           &name[0]);
        std::string uniform(name.data(), static_cast<size_t>(std::max(length, 0)));
        // An array reports "name[0]"; its first element is set through the base name.
        const size_t bracket = uniform.find('[');
        if (bracket != std::string::npos) {
            uniform.resize(bracket);
        }
        const GLint location = glGetUniformLocation(program, uniform.c_str());
        // Uniforms without a location, such as members of uniform blocks, are left out, so
        // Location answers -1 for them.
        if (location >= 0) {
            table.push_back({std::move(uniform), location});
        }
    }
    // Location's binary search depends on this order.
    std::sort(table.begin(), table.end(),
              [](const UniformLocation& a, const UniformLocation& b) { return a.name < b.name; });
    return table;
}

}  // namespace

ShaderProgram::~ShaderProgram() {
    assert(program == 0 && vertexShader == 0 && fragmentShader == 0 && "ShaderProgram destroyed without Release()");
}

std::string ShaderProgram::CacheKey(const char* vertexSource, const char* fragmentSource) {
    // Vertex, geometry (none here) and fragment texts, then attribute bindings (none here).
    std::string key(vertexSource);
    // The separators keep the texts apart: without them "ab" with "c" would give the same key as
    // "a" with "bc".
    key += '\x01';
    key += '\x01';
    key += fragmentSource;
    key += '\x01';
    return key;
}

bool ShaderProgram::TakeCached(const std::string& key) {
    // An object holds at most one reference. If it held the last one to this very key, the program
    // is deleted here and the search below finds nothing.
    Release();
    const GLContextHandle context = CurrentGLContext();
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (ProgramCacheEntry* entry : cache.entries) {
        // A program deleted behind our back is skipped, never handed out again.
        if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
            // Counted under the lock, so another object's last Release cannot remove the entry
            // between the search and this line.
            ++entry->references;
            cacheEntry = entry;
            program = entry->program;
            return true;
        }
    }
    return false;
}

// Takes ownership of `linked`. When an equal program entered the cache while this one was being
// built, that one is used and `linked` is deleted.
void ShaderProgram::Adopt(GLuint linked, std::string key) {
    if (TakeCached(key)) {
        glDeleteProgram(linked);
        return;
    }
    // The count starts at 1 for this object. The uniform owner starts null, so the first claim by
    // a real owner gives false.
    auto* entry = new ProgramCacheEntry{CurrentGLContext(), std::move(key), linked, 1, ReadUniforms(linked), nullptr};
    {
        ProgramCache& cache = Cache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.entries.push_back(entry);
    }
    cacheEntry = entry;
    program = linked;
}

bool ShaderProgram::Compile(const char* vertexSource, const char* fragmentSource) {
    PendingProgram build;
    // Blocks until the build is done. Empty texts stop at Start and leave this object's program as
    // it was; once Finish runs, the old program is gone even if the build fails.
    return build.Start(vertexSource, fragmentSource) && build.Finish(this);
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    if (this != &other) {
        assert(program == 0 && cacheEntry == nullptr);
        Swap(other);
    }
    return *this;
}

// The reference count stays as it is, since each reference moves along with its entry pointer.
void ShaderProgram::Swap(ShaderProgram& other) noexcept {
    std::swap(vertexShader, other.vertexShader);
    std::swap(fragmentShader, other.fragmentShader);
    std::swap(program, other.program);
    std::swap(cacheEntry, other.cacheEntry);
}

void ShaderProgram::Release() {
    if (cacheEntry) {
        ProgramCacheEntry* entry = cacheEntry;
        cacheEntry = nullptr;
        bool last = false;
        ProgramCache& cache = Cache();
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            // Counting down and erasing happen under one lock, so TakeCached cannot hand out an
            // entry that is about to be deleted.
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
            // The entry is out of the list by now, so the GL call and the delete can run without
            // the lock.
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
    // Reached with a nonzero name only for a program that has no cache entry.
    if (program != 0) {
        glDeleteProgram(program);
        program = 0;
    }
}

GLint ShaderProgram::Location(const char* name) const {
    if (program == 0 || !cacheEntry || !name) {
        return -1;
    }
    const std::vector<UniformLocation>& table = cacheEntry->uniforms;
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const UniformLocation& a, const char* b) { return std::strcmp(a.name.c_str(), b) < 0; });
    // lower_bound gives the first name not less than the one asked for, so equality is still to be
    // checked. The setters ignore the -1 of a missing name.
    return it != table.end() && it->name == name ? it->location : -1;
}

bool ShaderProgram::ClaimUniforms(const void* owner) {
    if (!cacheEntry) {
        return false;
    }
    // Uniform values live in the GL program, which several objects may share, so the entry
    // remembers the last claimant. Claims by A, A, B, A on a new entry give false, true, false,
    // false: after a false, values set earlier may have been replaced.
    const bool same = cacheEntry->uniformOwner == owner;
    cacheEntry->uniformOwner = owner;
    return same;
}

void ShaderProgram::SetAt(GLint location, float x) {
    // glProgramUniform writes to the named program, so the program in use is left alone. A
    // location of -1 is skipped, which lets callers set uniforms the linker removed.
    if (location >= 0 && program != 0) glProgramUniform1f(program, location, x);
}

void ShaderProgram::SetAt(GLint location, float x, float y) {
    if (location >= 0 && program != 0) glProgramUniform2f(program, location, x, y);
}

void ShaderProgram::SetAt(GLint location, float x, float y, float z, float w) {
    if (location >= 0 && program != 0) glProgramUniform4f(program, location, x, y, z, w);
}

void ShaderProgram::SetIntAt(GLint location, int value) {
    // Sampler uniforms need this integer form for their texture unit; GL rejects the float calls
    // for them.
    if (location >= 0 && program != 0) glProgramUniform1i(program, location, value);
}

void RetirePrograms(GLContextHandle context) {
    // The address of this static is a mark that no context handle equals. Without it a new context
    // at a destroyed one's address would be handed the old context's programs.
    static const char retired = 0;
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (ProgramCacheEntry* entry : cache.entries) {
        if (entry->context == context) {
            // The entry stays in the list until its holders release it; TakeCached just stops
            // matching it.
            entry->context = &retired;
        }
    }
}

int ProgramCacheSize() {
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Counts entries, not references, and includes retired ones that are still held.
    return static_cast<int>(cache.entries.size());
}

}  // namespace fxgl
