// The Dotweaver's parameters as hosts list and store them (compositions keep indices, names and
// ranges): the one statement of that table for every test that reads it, through the class, the
// dispatcher or plugMain. A parameter the framework or a stage adds is one row here.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"

namespace fxtest {

struct ExpectedParam {
    const char* name;
    const char* display;
    ffgl::FFUInt32 type;
    float defaultValue;
    float min;
    float max;
    std::vector<std::string> labels;
};

inline const std::vector<ExpectedParam>& DotweaverTable() {
    using ffgl::FF_TYPE_OPTION;
    using ffgl::FF_TYPE_STANDARD;
    static const std::vector<ExpectedParam> table = {
        {"Mode", "Mode", FF_TYPE_OPTION, 0, 0, 2, {"Hex Color", "Line Screen", "Crackle"}},
        {"Size", "Size", FF_TYPE_STANDARD, 14, 3, 40, {}},
        {"Chroma", "Chroma", FF_TYPE_STANDARD, 0.6f, 0, 1, {}},
        {"Crack", "Crack", FF_TYPE_STANDARD, 0.5f, 0, 1, {}},
        {"Contrast", "Contrast", FF_TYPE_STANDARD, 0.4f, 0, 1, {}},
        {"Volume_3D", "Volume 3D", FF_TYPE_STANDARD, 0, 0, 1, {}},
        {"Mix", "Mix", FF_TYPE_STANDARD, 1, 0, 1, {}},
        {"Motion_Mode", "Motion Mode", FF_TYPE_OPTION, 0, 0, 1, {"No Motion", "Motion"}},
        {"Motion", "Motion", FF_TYPE_STANDARD, 1, 0, 1, {}},
        {"Motion_Sens", "Motion Sens", FF_TYPE_STANDARD, 0.6f, 0, 1, {}},
        {"Motion_Decay", "Motion Decay", FF_TYPE_STANDARD, 0.92f, 0, 0.99f, {}},
        {"Studio_3D", "Studio 3D", FF_TYPE_STANDARD, 0, 0, 1, {}},
        {"Debris", "Debris", FF_TYPE_STANDARD, 0.35f, 0, 1, {}},
        {"Collide", "Collide", FF_TYPE_STANDARD, 1, 0, 1, {}},
        {"Ground", "Ground", FF_TYPE_STANDARD, 1, 0, 1, {}},
        {"Material", "Material", FF_TYPE_OPTION, 0, 0, 11,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", FF_TYPE_STANDARD, 0.8f, 0, 1, {}},
        {"Inertia", "Inertia", FF_TYPE_STANDARD, 1, 0, 2, {}},
        {"Scope", "Scope", FF_TYPE_OPTION, 0, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", FF_TYPE_OPTION, 0, 0, 1, {"Alpha (QorAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", FF_TYPE_STANDARD, 0.12f, 0, 1, {}},
        {"Render_Scale", "Render Scale", FF_TYPE_OPTION, 0, 0, 3, {"Auto", "Full", "75%", "50%"}},
    };
    return table;
}

// The Dotweaver's own parameters come first; the framework's follow (with motion and the studio look).
constexpr size_t kDotweaverOwnParams = 7;

}  // namespace fxtest
