// The effect's parameters, in the order hosts store them: designed once for all three modes, so a
// saved composition keeps its values as the effect grows. New parameters only ever go at the end.
#pragma once

#include "ffgl/Plugin.h"

namespace alpha {

enum AlphaParam {
    kParamMode,
    kParamView,
    kParamModel,
    kParamRegionX,
    kParamRegionY,
    kParamRegionSize,
    kParamFollow,
    kParamLearn,
    kParamLearnTime,
    kParamAdapt,
    kParamLightComp,
    kParamShadow,
    kParamKeyColour,
    kParamKeyHue,
    kParamSimilarity,
    kParamKeySoftness,
    kParamDespill,
    kParamRefine,
    kParamSmooth,
    kParamGrow,
    kParamFeather,
    kParamThreshold,
    kParamSoftness,
    kParamInvert,
    kParamCount
};

// Adds every parameter, in AlphaParam order.
void AddAlphaParams(ffglqs::Plugin& plugin);

}  // namespace alpha
