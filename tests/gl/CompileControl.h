// What the tests of background and stepped program builds need: the compile and link calls counted
// (the real calls still run), and the build mode chosen instead of the driver's.
#pragma once

#include <GL/glew.h>

#include "gl/PendingProgram.h"

namespace fxtest {

// Counts glCompileShader and glLinkProgram of the code in this process while alive, through GLEW's
// entry points (a plugin loaded as a library has its own). One at a time.
class CompileCallCounter {
public:
    CompileCallCounter() : realCompile(__glewCompileShader), realLink(__glewLinkProgram) {
        compiles = links = 0;
        active = this;
        __glewCompileShader = &CountCompile;
        __glewLinkProgram = &CountLink;
    }
    ~CompileCallCounter() {
        __glewCompileShader = realCompile;
        __glewLinkProgram = realLink;
        active = nullptr;
    }
    CompileCallCounter(const CompileCallCounter&) = delete;
    CompileCallCounter& operator=(const CompileCallCounter&) = delete;

    int Compiles() const { return compiles; }
    int Links() const { return links; }
    void Reset() { compiles = links = 0; }

private:
    static void GLAPIENTRY CountCompile(GLuint shader) {
        ++active->compiles;
        active->realCompile(shader);
    }
    static void GLAPIENTRY CountLink(GLuint program) {
        ++active->links;
        active->realLink(program);
    }

    PFNGLCOMPILESHADERPROC realCompile;
    PFNGLLINKPROGRAMPROC realLink;
    int compiles = 0;
    int links = 0;
    static inline CompileCallCounter* active = nullptr;
};

// While alive, the current context builds programs as if its driver compiled in the background
// (true) or inside its calls (false), whatever this one does. Mesa's llvmpipe does the latter.
class PendingProgramAccess {
public:
    explicit PendingProgramAccess(bool background)
        : previous(fxgl::PendingProgram::StateCompileMode(background ? fxgl::CompileMode::kInBackground
                                                                      : fxgl::CompileMode::kInSteps)) {}
    ~PendingProgramAccess() { fxgl::PendingProgram::StateCompileMode(previous); }
    PendingProgramAccess(const PendingProgramAccess&) = delete;
    PendingProgramAccess& operator=(const PendingProgramAccess&) = delete;

private:
    fxgl::CompileMode previous;
};

}  // namespace fxtest
