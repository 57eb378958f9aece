/*
 * Assembles the shader texts and owns the compiled programs. Build compiles the full set in one
 * go, and a single failure discards it all. Beside that set is a small cache of output variants,
 * whose switches are written into the text as constants and whose work is split into parts by
 * PlanOf. OutputVariant is meant to be asked again and again: it waits until the same switches
 * have been wanted for a while, then builds one part at a time and returns null until the whole
 * variant is there.
 */
#include "alpha/AlphaPrograms.h"

#include <algorithm>

#include "AlphaShaders.h"
#include "gl/Log.h"

namespace alpha {

namespace {

struct ProgramSource {
    const char* name;
    const char* body;
};

// Indexed by the Program value, so the rows must keep the order of that enum. Rows that share a
// body, such as the three guide_rows, differ only in the defines that ProgramText puts in front.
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
    {"matte_grow", kMatteGrowFS},
    {"guide_rows", kGuideRowsFS},
    {"guide_rows_plate", kGuideRowsFS},
    {"guide_rows_key", kGuideRowsFS},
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
    {"output_tiles", kOutputTilesFS},
    {"key_texel", kKeyFS},
    {"bg_matte_texel", kBgMatteFS},
    {"bg_plate_texel", kBgPlateFS},
};

}  // namespace

const char* ProgramName(Program program) { return kSources[static_cast<int>(program)].name; }

// Which second guide channel a program's text is built with: a switch in the text, not a uniform,
// since a software rasteriser pays for every branch of a uniform switch.
int GuideModeOf(Program program) {
    // The default also covers programs without a guide, because ProgramText writes GUIDE_MODE for
    // every program.
    switch (program) {
        case Program::GuideRowsPlate:
        case Program::TonePlate:
        case Program::OutputPlate:
            return 1;
        case Program::GuideRowsKey:
        case Program::ToneKey:
        case Program::OutputKey:
            return 2;
        default:
            return 0;
    }
}

// Several tests below compare ranges of Program values, so the variants of a program must stay
// next to each other in the enum. A new program placed inside such a range gets its shared text
// and defines as well.
std::string ProgramText(Program program) {
    // The passes that read the plate's gain or the guide share one text of them.
    const bool guide = program == Program::BackgroundMatte || program == Program::BackgroundPlate ||
                       program == Program::BackgroundMatteTexel || program == Program::BackgroundPlateTexel ||
                       (program >= Program::GuideRows && program <= Program::GuideRowsKey) ||
                       (program >= Program::Tone && program <= Program::ToneKey) ||
                       (program >= Program::Output && program <= Program::OutputKey);
    // The passes that make a raw matte smooth it into the history themselves.
    const bool history =
        program == Program::Key || program == Program::KeyTexel || program == Program::BackgroundClean || program == Program::PersonMap;
    // GuideRowsPlate, for example, gets GUIDE_MODE 1 and neither of the other two defines.
    const std::string mode = "#define GUIDE_MODE " + std::to_string(GuideModeOf(program)) + "\n" +
                             (program == Program::BackgroundClean ? "#define MATTE_HOLDS 1\n" : "") +
                             (program >= Program::KeyTexel && program <= Program::BackgroundPlateTexel ? "#define INPUT_TEXEL 1\n" : "");
    // GLSL wants the version line first, and the defines must come before the shared text that may
    // test them.
    return std::string("#version 410 core\n") + mode + kAlphaCommon + (guide ? kGuideCommon : "") +
           (history ? kMatteHistory : "") + kSources[static_cast<int>(program)].body;
}

const char* ProgramVertexText() { return kPassVS; }

// Packs each switch into its own bits, so different settings can't share a cached program. Guide
// mode 1, refined, despilled and view 2 give 1 + 8 + 32 + 128 = 169. The clamps keep an
// out-of-range number from running into its neighbour's bits. A new switch needs a free bit here
// as well as a define in OutputVariantText.
std::uint32_t OutputSwitches::Key() const {
    return static_cast<std::uint32_t>(std::clamp(guideMode, 0, 2)) | (shaped ? 4u : 0u) | (refined ? 8u : 0u) |
           (feathered ? 16u : 0u) | (despilled ? 32u : 0u) | (static_cast<std::uint32_t>(std::clamp(view, 0, 2)) << 6) |
           (texel ? 256u : 0u) | (inverted ? 512u : 0u) | (static_cast<std::uint32_t>(std::clamp(spill, 0, 2)) << 10);
}

std::string OutputVariantText(const OutputSwitches& s, OutputPart part) {
    const Program base = GuidedProgram(Program::Output, s.guideMode);
    const std::string full = ProgramText(base);
    // The fixed switches go in right after the version line, ahead of everything that reads them.
    const size_t afterVersion = full.find('\n') + 1;
    // View and spill are clamped just as in Key, so settings that share a key also share these
    // values.
    const std::string fixed = "#define FIXED_SWITCHES 1\n#define OUTPUT_PART " +
                              std::to_string(static_cast<int>(part)) +
                              "\n#define FIXED_TEXEL " + std::to_string(s.texel ? 1 : 0) +
                              "\n#define FIXED_SHAPED " + std::to_string(s.shaped ? 1 : 0) +
                              "\n#define FIXED_REFINE " + std::to_string(s.refined ? 1 : 0) +
                              "\n#define FIXED_FEATHER " + std::to_string(s.feathered ? 1 : 0) +
                              "\n#define FIXED_DESPILL " + std::to_string(s.despilled ? 1 : 0) +
                              "\n#define FIXED_INVERT " + std::to_string(s.inverted ? 1 : 0) +
                              "\n#define FIXED_SPILL " + std::to_string(std::clamp(s.spill, 0, 2)) +
                              "\n#define FIXED_VIEW " + std::to_string(std::clamp(s.view, 0, 2)) + "\n";
    return full.substr(0, afterVersion) + fixed + full.substr(afterVersion);
}

const char* EdgeTilesVertexText() { return kEdgeTilesVS; }

// Chooses the parts that together draw the output, and for each whether it uses the tile vertex
// shader or the ordinary pass one. The cases are tested in order: with shaped set, feathering and
// the view no longer matter to the plan.
OutputPlan PlanOf(const OutputSwitches& s) {
    OutputPlan plan;
    auto add = [&plan](OutputPart part, bool tiled) {
        plan.parts[plan.count] = part;
        plan.tiled[plan.count] = tiled;
        ++plan.count;
    };
    if (s.shaped) {
        add(OutputPart::Flat, false);
    } else if (s.feathered || s.view == 2) {
        // Feathered, no tile is the same throughout. The overlay blends by the matte: with the
        // matte a constant the compiler would round the blend its own way, no longer the pixels
        // of the one-pass program.
        add(OutputPart::Flat, false);
        add(OutputPart::Edges, true);
    } else {
        // Four parts is the longest plan, and the arrays indexed by part must have room for it.
        add(OutputPart::Clear, true);
        add(OutputPart::Solid, true);
        add(OutputPart::Flat, true);
        add(OutputPart::Edges, true);
    }
    return plan;
}

// Starts from an empty state, so it can be called again. ready is set only after the last program
// has compiled, never for a partial set.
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

// Also forgets the failed variants, so they get another try after a rebuild. wantedKey may stay as
// it is, since a zero wantedFrames makes the next request count as the first either way.
void AlphaPrograms::Release() {
    for (fxgl::ShaderProgram& program : programs) {
        program.Release();
    }
    pending.Release();
    if (pendingPrograms) {
        pendingPrograms->Release();
        pendingPrograms.reset();
    }
    for (Variant& variant : variants) {
        variant.programs->Release();
    }
    variants.clear();
    failedVariants.clear();
    wantedFrames = 0;
    ready = false;
}

// The programs are held by pointer, so the result survives growth of the vector, but not its own
// eviction by KeepVariant or a Release.
OutputVariantPrograms* AlphaPrograms::FindVariant(std::uint32_t key) {
    for (Variant& variant : variants) {
        if (variant.key == key) {
            return variant.programs.get();
        }
    }
    return nullptr;
}

// When the cache is full, the variant that was built first goes, even if it was used a moment ago,
// because lookups don't reorder the list.
void AlphaPrograms::KeepVariant(std::uint32_t key, std::unique_ptr<OutputVariantPrograms> programs) {
    if (variants.size() >= kMaxVariants) {
        variants.front().programs->Release();
        variants.erase(variants.begin());
    }
    variants.push_back(Variant{key, std::move(programs)});
}

// Compiles every part before it returns, without the settling wait of OutputVariant. A part that
// fails discards those already built, so the cache holds complete variants only.
bool AlphaPrograms::BuildOutputVariant(const OutputSwitches& switches) {
    const std::uint32_t key = switches.Key();
    if (FindVariant(key)) {
        return true;
    }
    auto built = std::make_unique<OutputVariantPrograms>();
    built->plan = PlanOf(switches);
    for (int i = 0; i < built->plan.count; ++i) {
        const char* vertex = built->plan.tiled[i] ? kEdgeTilesVS : kPassVS;
        if (!built->programs[i].Compile(vertex, OutputVariantText(switches, built->plan.parts[i]).c_str())) {
            built->Release();
            failedVariants.push_back(key);
            return false;
        }
    }
    KeepVariant(key, std::move(built));
    return true;
}

// Needs pendingPrograms with its plan already set. The index is remembered so that OutputVariant
// can finish the compile into the matching slot.
bool AlphaPrograms::StartPart(const OutputSwitches& switches, int index) {
    pendingIndex = index;
    const OutputPlan& plan = pendingPrograms->plan;
    const std::string text = OutputVariantText(switches, plan.parts[index]);
    return pending.Start(plan.tiled[index] ? kEdgeTilesVS : kPassVS, text.c_str());
}

OutputVariantPrograms* AlphaPrograms::OutputVariant(const OutputSwitches& switches) {
    const std::uint32_t key = switches.Key();
    if (OutputVariantPrograms* built = FindVariant(key)) {
        return built;
    }
    // Counts requests in a row for the same unbuilt key; another unbuilt key starts again at 1.
    // Switches that change on every frame therefore don't set off a compile each time.
    wantedFrames = key == wantedKey ? wantedFrames + 1 : 1;
    wantedKey = key;
    // A failed key isn't tried again until Release clears the list, which avoids a compile and a
    // log message on every frame.
    if (std::find(failedVariants.begin(), failedVariants.end(), key) != failedVariants.end()) {
        return nullptr;
    }
    auto drop = [this]() {
        pending.Release();
        if (pendingPrograms) {
            pendingPrograms->Release();
            pendingPrograms.reset();
        }
    };
    auto fail = [&]() -> OutputVariantPrograms* {
        fxgl::LogMessage("Qor Alpha: an output program did not build; the full one draws instead");
        drop();
        failedVariants.push_back(key);
        return nullptr;
    };
    if (pendingPrograms && pendingKey != key) {
        // The switches moved on while it built: what is wanted now goes first.
        drop();
    }
    if (!pendingPrograms) {
        if (wantedFrames < kSettleFrames) {
            return nullptr;
        }
        pendingPrograms = std::make_unique<OutputVariantPrograms>();
        pendingPrograms->plan = PlanOf(switches);
        pendingKey = key;
        if (!StartPart(switches, 0)) {
            return fail();
        }
    }
    // Not finished yet: the pending state stays as it is and the next call asks again.
    if (!pending.Poll()) {
        return nullptr;
    }
    if (!pending.Finish(&pendingPrograms->programs[pendingIndex])) {
        return fail();
    }
    // Each call finishes one part at most, so a plan of four takes at least four calls.
    if (pendingIndex + 1 < pendingPrograms->plan.count) {
        // The next part from the next frame on.
        return StartPart(switches, pendingIndex + 1) ? nullptr : fail();
    }
    // The move leaves pendingPrograms null, which lets the next variant start, so the result has
    // to be looked up in the cache.
    KeepVariant(key, std::move(pendingPrograms));
    return FindVariant(key);
}

}  // namespace alpha
