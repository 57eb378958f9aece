/*
 * Formats the header's crack threshold and Crackle index as preprocessor lines for the shader
 * text.
 */
#include "effects/dotweaver/DotweaverRules.h"

#include "fx/FrameworkRules.h"

namespace dotweaver {

std::string RuleDefines() {
    return "#define DW_CRACK_MIN " + fx::GlslFloat(kCrackMin) + "\n#define DW_CRACKLE_LOOK " +
           std::to_string(kCrackleLook) + "\n";
}

}  // namespace dotweaver
