// Decisions the C++ and the composed GLSL both make, written once: the frame pipeline and the
// program variants call these functions, and composition puts RuleDefines() in front of the main
// wrapper, which tests the same numbers.
#pragma once

#include <string>

namespace fx {

constexpr float kRevealModeOn = 0.5f;       // Motion_Mode above this asks for the motion reveal
constexpr float kRevealMinMotion = 0.001f;  // Motion above this lets the reveal show
constexpr float kStudioMin = 0.001f;        // Studio_3D above this turns the studio look on
constexpr float kInertiaMin = 0.0f;         // Inertia above this lets generic inertia move the picture
constexpr float kVolumeMin = 0.001f;        // a volume amount above this relights the colour (vol3D)

constexpr bool RevealOn(float motionMode, float motion) {
    return motionMode > kRevealModeOn && motion > kRevealMinMotion;
}
constexpr bool StudioOn(float studio) { return studio > kStudioMin; }
constexpr bool InertiaOn(float inertia) { return inertia > kInertiaMin; }
constexpr bool VolumeOn(float amount) { return amount > kVolumeMin; }

// One #define per number above (FX_REVEAL_MODE_ON, FX_REVEAL_MIN_MOTION, FX_STUDIO_MIN,
// FX_INERTIA_MIN, FX_VOLUME_MIN), each printed so that GLSL reads back the same float; lines joined
// by newlines, none after the last. Every composed text carries them.
std::string RuleDefines();
// A GLSL float literal that reads back as value: nine significant digits and a point or exponent.
std::string GlslFloat(float value);

}  // namespace fx
