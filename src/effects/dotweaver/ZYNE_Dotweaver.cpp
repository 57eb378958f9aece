#include "effects/dotweaver/ZYNE_Dotweaver.h"

#include "DotweaverShaders.h"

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
    // Debris "Auto" picks the paper-like preset; the whole frame is the subject by default.
    ComposeEffect(kDotweaverFS, true, 2, 2);
}

ZYNE_Dotweaver::~ZYNE_Dotweaver() = default;
