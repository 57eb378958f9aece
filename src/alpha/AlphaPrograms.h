// The effect's programs, one per pass: each text is the shared preamble and the pass's own file,
// drawn with the framework's pass vertex stage. All are built at the host's GL initialisation (a
// few small texts, well inside its time budget), shared between instances by the program cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/PendingProgram.h"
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
    Grow,
    // The guided passes come in three: a guide without a second channel (Person), with the
    // distance from the plate (Background) and with the key's screen measure (Key).
    GuideRows,
    GuideRowsPlate,
    GuideRowsKey,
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
    OutputTiles,
    // Passes at the working size reading one texel of the picture per working texel, where that is
    // the filtered lookup's (InputTexelStep).
    KeyTexel,
    BackgroundMatteTexel,
    BackgroundPlateTexel,
    Count
};

constexpr int kProgramCount = static_cast<int>(Program::Count);

// The guided pass of base (GuideRows, Tone or Output) for a guide's mode: 0 Person, 1 Background, 2 Key.
inline Program GuidedProgram(Program base, int guideMode) {
    return static_cast<Program>(static_cast<int>(base) + (guideMode == 1 || guideMode == 2 ? guideMode : 0));
}

const char* ProgramName(Program program);
// The whole fragment text as it is compiled.
std::string ProgramText(Program program);
// The vertex text every pass is drawn with.
const char* ProgramVertexText();

// The switches of the output pass a frame holds; a variant of the output program is built with
// them fixed, and draws the same pixels as the full program given the same switches.
struct OutputSwitches {
    int guideMode = 0;  // 0 Person, 1 Background, 2 Key
    bool texel = false;  // the viewport is the picture's size
    bool shaped = false;
    bool refined = true;
    bool feathered = false;
    bool despilled = false;
    bool inverted = false;
    int spill = 0;  // the key's own channel, where despill needs no turn: 1 green, 2 blue, else 0
    int view = 0;

    std::uint32_t Key() const;
};
// The parts a variant draws the output in, each a program of its own: the tiles of the output whose
// toned matte is 0 throughout (Clear) or 1 throughout (Solid), the other tiles without an
// edge (Flat, every pixel's matte a nearest lookup), and last the tiles that hold an edge, where
// the guided filter runs. A shaped matte draws the whole view in one Flat pass; a feathered one and
// the overlay view a Flat pass over the whole view and the edges over it.
enum class OutputPart { Flat = 1, Edges = 2, Clear = 3, Solid = 4 };
struct OutputPlan {
    int count = 0;
    OutputPart parts[4] = {};
    bool tiled[4] = {};  // drawn as tiles, else over the whole view
};
OutputPlan PlanOf(const OutputSwitches& switches);
// The text of a part of the output program with these switches fixed.
std::string OutputVariantText(const OutputSwitches& switches, OutputPart part);
// The vertex text of the parts drawn as tiles.
const char* EdgeTilesVertexText();

struct OutputVariantPrograms {
    OutputPlan plan;
    fxgl::ShaderProgram programs[4];
    void Release() {
        for (fxgl::ShaderProgram& program : programs) {
            program.Release();
        }
    }
};

class AlphaPrograms {
public:
    // With the context current; false when any program did not build (its log written). Nothing is
    // kept then.
    bool Build();
    void Release();
    bool Ready() const { return ready; }
    fxgl::ShaderProgram& operator[](Program program) { return programs[static_cast<int>(program)]; }

    // The output variant of these switches once all its programs are built, else nullptr (the full
    // program draws meanwhile). A variant is started once the same switches were asked for
    // kSettleFrames frames in a row, so a drag through them builds nothing; where the driver does
    // not compile in the background each call does at most one step of the build.
    OutputVariantPrograms* OutputVariant(const OutputSwitches& switches);
    // Builds the variant now (the host's initialisation, for the switches of a mode's defaults).
    bool BuildOutputVariant(const OutputSwitches& switches);

    static constexpr int kSettleFrames = 3;
    static constexpr size_t kMaxVariants = 12;

private:
    struct Variant {
        std::uint32_t key = 0;
        std::unique_ptr<OutputVariantPrograms> programs;
    };
    OutputVariantPrograms* FindVariant(std::uint32_t key);
    void KeepVariant(std::uint32_t key, std::unique_ptr<OutputVariantPrograms> programs);
    // Starts the build of part index of the pending variant.
    bool StartPart(const OutputSwitches& switches, int index);

    fxgl::ShaderProgram programs[kProgramCount];
    std::vector<Variant> variants;
    std::vector<std::uint32_t> failedVariants;
    fxgl::PendingProgram pending;
    std::unique_ptr<OutputVariantPrograms> pendingPrograms;
    int pendingIndex = 0;
    std::uint32_t pendingKey = 0;
    std::uint32_t wantedKey = 0;
    int wantedFrames = 0;
    bool ready = false;
};

}  // namespace alpha
