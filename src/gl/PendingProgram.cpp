/*
 * Builds a GL program from two source texts as a small state machine: Start looks in the cache or
 * stores the texts, Poll advances from Texts through Compiled to Linked, and Finish runs what is
 * left and hands the result to a ShaderProgram. A per-context record of how the driver behaved,
 * shared under a mutex, decides whether Start issues all the work or leaves it to Poll. Compile
 * and link results are read in Finish, because asking for them waits for the driver. The context
 * must be current for these calls, and the object must be back in Idle before it is destroyed.
 */
#include "gl/PendingProgram.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <vector>

#include "gl/GLContext.h"
#include "gl/Log.h"
#include "gl/ProcessWide.h"
#include "gl/ShaderProgram.h"

namespace fxgl {

namespace {

// What one context showed about its compiler. A context that is gone and whose address comes back
// may inherit a stale answer: that changes when variants appear, never what they draw.
struct CompilerRecord {
    GLContextHandle context = nullptr;
    bool parallel = false;    // offers GL_KHR_ or GL_ARB_parallel_shader_compile
    bool background = false;  // a link was seen unfinished after its call returned
    // Any value but kAsSeen overrides the two flags above and also stops Link from probing the
    // driver.
    CompileMode stated = CompileMode::kAsSeen;
};

// Lookups hand out copies of a record, because a push_back from another thread may move the
// elements once the mutex is released.
struct CompilerRecords {
    std::mutex mutex;
    std::vector<CompilerRecord> records;
};

// Freed with the library; a program built after that (during process exit) makes the records anew.
ProcessWide<CompilerRecords> recordsState;

CompilerRecords& Records() { return recordsState.Get(); }

bool OffersParallelCompile() {
    // The names are read one by one with glGetStringi, since a core profile has no single
    // extension string to search.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && (std::strcmp(name, "GL_KHR_parallel_shader_compile") == 0 ||
                     std::strcmp(name, "GL_ARB_parallel_shader_compile") == 0)) {
            return true;
        }
    }
    return false;
}

// The current context's record, made on first use (the extension list is read once per context).
CompilerRecord RecordOfCurrent() {
    const GLContextHandle context = CurrentGLContext();
    CompilerRecords& all = Records();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        for (const CompilerRecord& record : all.records) {
            if (record.context == context) return record;
        }
    }
    // The extension list is read without holding the mutex. A context is current on one thread at
    // a time, so no other thread can add a record for it between the two locks.
    CompilerRecord record{context, OffersParallelCompile(), false};
    std::lock_guard<std::mutex> lock(all.mutex);
    all.records.push_back(record);
    return record;
}

// Changes the current context's record, made first when it has none.
template <typename Change>
void ChangeRecordOfCurrent(Change change) {
    // This takes the same non-recursive mutex, so it has to finish before the lock below or the
    // thread would block itself.
    const CompilerRecord current = RecordOfCurrent();
    CompilerRecords& all = Records();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (CompilerRecord& record : all.records) {
        if (record.context == current.context) change(record);
    }
}

void NoteBackgroundCompile() {
    ChangeRecordOfCurrent([](CompilerRecord& record) { record.background = true; });
}

// Issues the compile without asking for its status, which would wait for it. Gives 0 when GL made
// no shader object; Link and Finish test for that.
GLuint StartStage(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    if (shader != 0) {
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
    }
    return shader;
}

// Waits for the stage's compile; writes the driver's log when it failed.
bool StageCompiled(GLuint shader, GLenum stage) {
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte is kept so that &log[0] is writable even when the driver reports no log;
    // the later resize drops the terminator and anything after it.
    std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    log.resize(std::strlen(log.c_str()));
    LogMessage((stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ") + log);
    return false;
}

}  // namespace

bool PendingProgram::CompilesInBackground() {
    const CompilerRecord record = RecordOfCurrent();
    // A stated mode wins: with kInSteps this gives false even when both flags are true.
    if (record.stated != CompileMode::kAsSeen) return record.stated == CompileMode::kInBackground;
    return record.parallel && record.background;
}

CompileMode PendingProgram::StateCompileMode(CompileMode mode) {
    CompileMode before = CompileMode::kAsSeen;
    ChangeRecordOfCurrent([&](CompilerRecord& record) {
        before = record.stated;
        record.stated = mode;
    });
    return before;
}

PendingProgram::~PendingProgram() {
    // A destructor cannot know that the context is current, so it checks that the names are gone
    // instead of deleting them.
    assert(state == State::Idle && program == 0 && vertexShader == 0 && fragmentShader == 0 &&
           "PendingProgram destroyed without Release()");
}

bool PendingProgram::Start(const char* vertexSource, const char* fragmentSource) {
    Release();
    if (!vertexSource || !fragmentSource || !*vertexSource || !*fragmentSource) {
        return false;
    }
    // On a hit `cached` holds its own reference to the shared program until Finish or Release, so
    // it cannot be deleted in the meantime.
    if (cached.TakeCached(ShaderProgram::CacheKey(vertexSource, fragmentSource))) {
        state = State::Cached;
        return true;
    }
    // The texts are copied because later Polls compile from them and Finish builds the cache key
    // from them.
    vertexText = vertexSource;
    fragmentText = fragmentSource;
    state = State::Texts;
    // Fixed for the whole build: a mode stated later does not change how this one proceeds.
    background = CompilesInBackground();
    if (background) {
        CompileStages();
        Link();
    }
    return true;
}

void PendingProgram::CompileStages() {
    vertexShader = StartStage(GL_VERTEX_SHADER, vertexText.c_str());
    fragmentShader = StartStage(GL_FRAGMENT_SHADER, fragmentText.c_str());
    state = State::Compiled;
}

void PendingProgram::Link() {
    // Set before anything can fail, so a build without shaders or program still counts as fully
    // stepped and Poll sends the caller on to Finish.
    state = State::Linked;
    if (vertexShader == 0 || fragmentShader == 0) {
        return;  // Finish reports what failed
    }
    program = glCreateProgram();
    if (program == 0) {
        return;
    }
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    // The one place that learns whether this driver works in the background: right after the call
    // a driver that compiled inside it already answers "complete".
    const CompilerRecord record = RecordOfCurrent();
    // The completion query belongs to the parallel compile extensions, so it is asked only where
    // they are offered. One unfinished answer marks the context for good; builds started later
    // then run in the background, while this one keeps the course Start chose.
    if (record.stated == CompileMode::kAsSeen && record.parallel) {
        GLint complete = GL_TRUE;
        glGetProgramiv(program, GL_COMPLETION_STATUS_KHR, &complete);
        if (complete != GL_TRUE) NoteBackgroundCompile();
    }
}

// In steps, the first Poll after Start compiles and gives false, the second links and gives true.
// In the background Start has already reached Linked, so each Poll just queries the driver.
bool PendingProgram::Poll() {
    switch (state) {
    case State::Idle:
        return false;
    case State::Cached:
        return true;
    case State::Texts:
        CompileStages();
        return false;
    case State::Compiled:
        Link();
        return !background;
    case State::Linked:
        break;
    }
    // With no program object there is nothing to wait for; Finish will give false.
    if (!background || program == 0) {
        return true;
    }
    GLint complete = GL_TRUE;
    glGetProgramiv(program, GL_COMPLETION_STATUS_KHR, &complete);
    return complete == GL_TRUE;
}

bool PendingProgram::Finish(ShaderProgram* into) {
    into->Release();
    if (state == State::Idle) {
        return false;
    }
    if (state == State::Cached) {
        // `into` was emptied above, so the swap moves the cache reference over and leaves `cached`
        // empty.
        into->Swap(cached);
        state = State::Idle;
        return true;
    }
    if (state == State::Texts) CompileStages();
    if (state == State::Compiled) Link();
    // The order matters: names are tested before they are queried, and a failed vertex stage ends
    // the chain, so the fragment stage's log is not written then.
    bool built = vertexShader != 0 && fragmentShader != 0 && StageCompiled(vertexShader, GL_VERTEX_SHADER) &&
                 StageCompiled(fragmentShader, GL_FRAGMENT_SHADER) && program != 0;
    if (built) {
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE) {
            char log[1024] = {0};
            glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
            LogMessage(std::string("Fragment Shader error: ") + log);
            built = false;
        }
    }
    if (built) {
        // A shader still attached is merely flagged by glDeleteShader and lives as long as the
        // program, so both are detached before Release deletes them.
        glDetachShader(program, vertexShader);
        glDetachShader(program, fragmentShader);
        into->Adopt(program, ShaderProgram::CacheKey(vertexText.c_str(), fragmentText.c_str()));
        // Adopt owns the program now; clearing the name keeps the Release below from deleting it.
        program = 0;
    }
    Release();
    return built;
}

// Works from any state, since names that are 0 are skipped; Start relies on this to drop an
// earlier build.
void PendingProgram::Release() {
    cached.Release();
    if (vertexShader != 0) glDeleteShader(vertexShader);
    if (fragmentShader != 0) glDeleteShader(fragmentShader);
    if (program != 0) glDeleteProgram(program);
    vertexShader = fragmentShader = program = 0;
    vertexText.clear();
    fragmentText.clear();
    state = State::Idle;
    background = false;
}

}  // namespace fxgl
