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
    {"guide_pack_plate", kGuidePackFS},
    {"guide_pack_key", kGuidePackFS},
    {"box_mean", kBoxMeanFS},
    {"guide_coeffs", kGuideCoeffsFS},
    {"matte_tone", kMatteToneFS},
    {"matte_tone_plate", kMatteToneFS},
    {"matte_tone_key", kMatteToneFS},
    {"matte_range", kMatteRangeFS},
    {"matte_blur", kMatteBlurFS},
    {"alpha_output", kAlphaOutputFS},
    {"alpha_output_plate", kAlphaOutputFS},
    {"alpha_output_key", kAlphaOutputFS},
};

}  // namespace

const char* ProgramName(Program program) { return kSources[static_cast<int>(program)].name; }

// Which second guide channel a program's text is built with: a switch in the text, not a uniform,
// since a software rasteriser pays for every branch of a uniform switch.
int GuideModeOf(Program program) {
    switch (program) {
        case Program::GuidePackPlate:
        case Program::TonePlate:
        case Program::OutputPlate:
            return 1;
        case Program::GuidePackKey:
        case Program::ToneKey:
        case Program::OutputKey:
            return 2;
        default:
            return 0;
    }
}

std::string ProgramText(Program program) {
    // The passes that read the plate's gain or the guide share one text of them.
    const bool guide = program == Program::BackgroundMatte || program == Program::BackgroundPlate ||
                       (program >= Program::GuidePack && program <= Program::GuidePackKey) ||
                       (program >= Program::Tone && program <= Program::ToneKey) ||
                       (program >= Program::Output && program <= Program::OutputKey);
    const std::string mode = "#define GUIDE_MODE " + std::to_string(GuideModeOf(program)) + "\n";
    return std::string("#version 410 core\n") + mode + kAlphaCommon + (guide ? kGuideCommon : "") +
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
