// The Dotweaver's decisions that its C++ (which program variant to build) and its full program's
// text both make, written once: EffectVariant calls these functions, and composition puts
// RuleDefines() in front of the effect's text, which tests the same numbers. The volume look's
// threshold is the library's (fx::VolumeOn, FX_VOLUME_MIN).
#pragma once

#include <algorithm>
#include <string>

namespace dotweaver {

constexpr int kLookCount = 3;       // Hex Color, Line Screen, Crackle
constexpr int kCrackleLook = 2;     // the look drawn from the crack pattern itself
constexpr float kCrackMin = 0.0f;   // Crack above this draws cracks over the other looks

// The look a Mode value selects: rounded to the nearest option.
constexpr int Look(float mode) { return std::clamp(static_cast<int>(mode + 0.5f), 0, kLookCount - 1); }
constexpr bool CracksOn(float crack) { return crack > kCrackMin; }

// DW_CRACK_MIN and DW_CRACKLE_LOOK, one line each, ending with a newline.
std::string RuleDefines();

}  // namespace dotweaver
