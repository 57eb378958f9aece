#include "alpha/AlphaPrograms.h"

#include "AlphaShaders.h"
#include "gl/Log.h"

namespace alpha {

namespace {

struct ProgramSource {
    const char* name;
    const char* body;
};

const ProgramSource kSources[kProgramCount] = {
    {"key", kKeyFS},
    {"bg_terms", kBgTermsFS},
    {"reduce", kReduceFS},
    {"bg_matte", kBgMatteFS},
    {"bg_scene", kBgSceneFS},
    {"bg_clean", kBgCleanFS},
    {"bg_plate", kBgPlateFS},
    {"person_map", kPersonMapFS},
    {"person_bounds", kPersonBoundsFS},
    {"person_region", kPersonRegionFS},
    {"person_crop", kPersonCropFS},
    {"matte_smooth", kMatteSmoothFS},
    {"matte_grow", kMatteGrowFS},
    {"guide_pack", kGuidePackFS},
    {"box_mean", kBoxMeanFS},
    {"guide_coeffs", kGuideCoeffsFS},
    {"matte_tone", kMatteToneFS},
    {"matte_range", kMatteRangeFS},
    {"matte_blur", kMatteBlurFS},
    {"alpha_output", kAlphaOutputFS},
};

}  // namespace

const char* ProgramName(Program program) { return kSources[static_cast<int>(program)].name; }

std::string ProgramText(Program program) {
    // The passes that read the plate's gain or the guide share one text of them.
    const bool guide = program == Program::GuidePack || program == Program::Tone || program == Program::Output ||
                       program == Program::BackgroundMatte || program == Program::BackgroundPlate;
    return std::string("#version 410 core\n") + kAlphaCommon + (guide ? kGuideCommon : "") +
           kSources[static_cast<int>(program)].body;
}

const char* ProgramVertexText() { return kPassVS; }

bool AlphaPrograms::Build() {
    Release();
    for (int i = 0; i < kProgramCount; ++i) {
        const Program program = static_cast<Program>(i);
        if (!programs[i].Compile(kPassVS, ProgramText(program).c_str())) {
            fxgl::LogMessage(std::string("Qor Alpha: the ") + ProgramName(program) +
                             " program did not build; the picture passes through unchanged");
            Release();
            return false;
        }
    }
    ready = true;
    return true;
}

void AlphaPrograms::Release() {
    for (fxgl::ShaderProgram& program : programs) {
        program.Release();
    }
    ready = false;
}

}  // namespace alpha
