#include "effects/dotweaver/ZYNE_Dotweaver.h"

#include <algorithm>
#include <string>

#include "DotweaverShaders.h"
#include "effects/dotweaver/DotweaverRules.h"
#include "fx/FrameworkRules.h"

ZYNE_Dotweaver::ZYNE_Dotweaver() {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    AddParam(ParamOption::Create("Mode", {"Hex Color", "Line Screen", "Crackle"}, 0));
    // Cell size in pixels of a 1080-pixel-high output; the pattern scales with the output height.
    AddParam(ParamRange::Create("Size", 14.0f, {3.0f, 40.0f}));
    AddParam(ParamRange::Create("Chroma", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Crack", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Contrast", 0.4f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    // Debris "Auto" picks the paper-like preset; the whole frame is the subject by default; the
    // print swings with the moving body.
    fx::ComposeOptions options;
    options.with3D = true;
    options.autoMaterial = 2;
    options.maskPreset = 2;
    options.genericInertia = true;
    ComposeEffect(dotweaver::RuleDefines() + kDotweaverFS, options);
    mode = GetParam("Mode").get();
    crack = GetParam("Crack").get();
    volume = GetParam("Volume_3D").get();
}

ZYNE_Dotweaver::~ZYNE_Dotweaver() = default;

std::uint32_t ZYNE_Dotweaver::EffectVariant() const {
    // The shader's own tests on the same float values.
    const auto look = static_cast<std::uint32_t>(dotweaver::Look(mode->FrameValue()));
    return look | (dotweaver::CracksOn(crack->FrameValue()) ? 4u : 0u) | (fx::VolumeOn(volume->FrameValue()) ? 8u : 0u);
}

std::string ZYNE_Dotweaver::EffectVariantDefines(std::uint32_t bits) const {
    return "#define DW_MODE " + std::to_string(bits & 3u) + "\n#define DW_CRACK " + std::to_string((bits >> 2) & 1u) +
           "\n#define DW_VOLUME " + std::to_string((bits >> 3) & 1u) + "\n";
}
