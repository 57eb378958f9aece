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
    // The guided passes come in three: a guide without a second channel (Person), with the
    // plate's foreground (Background) and with the key's screen measure (Key).
    GuidePack,
    GuidePackPlate,
    GuidePackKey,
    BoxMean,
    GuideCoeffs,
    Tone,
    TonePlate,
    ToneKey,
    MatteRange,
    Blur,
    Output,
    OutputPlate,
    OutputKey,
    Count
};

constexpr int kProgramCount = static_cast<int>(Program::Count);

// The guided pass of base (GuidePack, Tone or Output) for a guide's mode: 0 Person, 1 Background, 2 Key.
inline Program GuidedProgram(Program base, int guideMode) {
    return static_cast<Program>(static_cast<int>(base) + (guideMode == 1 || guideMode == 2 ? guideMode : 0));
}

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
