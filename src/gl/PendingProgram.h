// A program being built without holding up a frame. Where the driver compiles in the background
// (the parallel shader compile extensions, and it has been seen to return before a compile is done)
// Start issues the whole compile and link and Poll only asks whether it is done. Elsewhere the work
// is the caller's frame time, so it is cut in steps: Start takes the program from the cache or does
// nothing, each Poll does one step (compile both stages, then link), and a caller runs Start only
// when it can afford a step. Finish hands the linked program over with its uniform table.
#pragma once

#include <GL/glew.h>

#include <string>

#include "gl/ShaderProgram.h"

namespace fxgl {

// How a context builds programs on demand: as its compiler was seen to work, or as stated for it.
enum class CompileMode {
    kAsSeen,        // in the background where the driver was seen to compile there, else in steps
    kInSteps,
    kInBackground,
};

class PendingProgram {
public:
    PendingProgram() = default;
    ~PendingProgram();
    PendingProgram(const PendingProgram&) = delete;
    PendingProgram& operator=(const PendingProgram&) = delete;

    // Whether the current context compiles in the background: it offers parallel compiling and one
    // of its compiles was seen unfinished after the call returned. Drivers that finish every compile
    // inside the call (Mesa's llvmpipe answers "complete" at once) gain nothing from it.
    static bool CompilesInBackground();
    // States how the current context builds from now on, for a caller that knows better than what
    // the driver shows (a harness standing in for another driver); kAsSeen goes back to what was
    // seen. Gives the mode stated before. Applies to builds started afterwards.
    static CompileMode StateCompileMode(CompileMode mode);

    // Begins building the program of these texts (any earlier one is dropped). True when there is
    // something to wait for or take; false for empty texts.
    bool Start(const char* vertexSource, const char* fragmentSource);
    bool Started() const { return state != State::Idle; }
    // Never blocks. In the background: whether the driver is done. Otherwise: does the next step and
    // says whether none is left. True also for a program found in the cache.
    bool Poll();
    // Does whatever steps are left (blocking), then moves the program into `into` (its previous
    // program released). False, with the driver's log written, when it did not build; the pending
    // program is empty afterwards either way.
    bool Finish(ShaderProgram* into);
    // Drops an unfinished build; GL deletes what the driver may still be compiling.
    void Release();

private:
    enum class State { Idle, Cached, Texts, Compiled, Linked };

    void CompileStages();
    void Link();

    State state = State::Idle;
    bool background = false;
    std::string vertexText;
    std::string fragmentText;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    ShaderProgram cached;  // a program of the same texts that the cache already held
};

}  // namespace fxgl
