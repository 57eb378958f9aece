// The effect's programs, one per pass: each text is the shared preamble and the pass's own file,
// drawn with the framework's pass vertex stage. All are built at the host's GL initialisation (a
// few small texts, well inside its time budget), shared between instances by the program cache.
#pragma once

#include <string>

#include "gl/ShaderProgram.h"

namespace alpha {

enum class Program {
    Key,
    BackgroundTerms,
    Reduce,
    BackgroundMatte,
    BackgroundScene,
    BackgroundClean,
    BackgroundPlate,
    PersonMap,
    PersonBounds,
    PersonRegion,
    PersonCrop,
    Smooth,
    Grow,
    GuidePack,
    BoxMean,
    GuideCoeffs,
    Tone,
    MatteRange,
    Blur,
    Output,
    Count
};

constexpr int kProgramCount = static_cast<int>(Program::Count);

const char* ProgramName(Program program);
// The whole fragment text as it is compiled.
std::string ProgramText(Program program);
// The vertex text every pass is drawn with.
const char* ProgramVertexText();

class AlphaPrograms {
public:
    // With the context current; false when any program did not build (its log written). Nothing is
    // kept then.
    bool Build();
    void Release();
    bool Ready() const { return ready; }
    fxgl::ShaderProgram& operator[](Program program) { return programs[static_cast<int>(program)]; }

private:
    fxgl::ShaderProgram programs[kProgramCount];
    bool ready = false;
};

}  // namespace alpha
