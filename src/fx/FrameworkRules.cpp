#include "fx/FrameworkRules.h"

#include <cstdio>

namespace fx {

// Nine significant digits give back the same float; a point keeps it a float literal in GLSL.
std::string GlslFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    std::string literal(text);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

std::string RuleDefines() {
    return "#define FX_REVEAL_MODE_ON " + GlslFloat(kRevealModeOn) + "\n#define FX_REVEAL_MIN_MOTION " +
           GlslFloat(kRevealMinMotion) + "\n#define FX_STUDIO_MIN " + GlslFloat(kStudioMin) +
           "\n#define FX_INERTIA_MIN " + GlslFloat(kInertiaMin) + "\n#define FX_VOLUME_MIN " + GlslFloat(kVolumeMin);
}

}  // namespace fx
