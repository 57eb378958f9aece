// Text operations that turn an effect's fragment source into the framework's programs. Pure string
// work, no GL: the texts are compiled later, when the host initialises GL for an instance. Nothing
// here edits the effect's text by substring: the guarded built-ins and the displaced coordinate are
// routed by the GLSL preprocessor, which respects token boundaries and skips comments.
#pragma once

#include <string>

namespace fx {

// What an effect asks of composition, named at the call: ComposeEffect(source, {...}).
struct ComposeOptions {
    // The studio 3D look and its Studio_3D parameter.
    bool with3D = false;
    // Debris preset that the Material option "Auto" picks (0..9; clamped).
    int autoMaterial = 0;
    // 0 person by alpha, 1 person by luma key, 2 full frame: the defaults of Scope and Mask_Source.
    int maskPreset = 0;
    // The wrapper displaces the coordinate the effect reads with the moving body. Off for effects
    // that handle body physics themselves or whose picture must stay where the input was.
    bool genericInertia = true;
};

// Renames the effect's main function to newName: every `void main ( )` or `void main ( void )`
// declared at file scope, found by tokens, so comments, line breaks and preprocessor lines between
// the tokens do not matter and a "main" in a comment or a longer name is left alone.
std::string RenameMain(const std::string& source, const std::string& newName);

struct MainTextFlags {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
    bool brand = false;
};

// The main-pass text that follows the kit's preamble and parameter uniforms.
std::string ComposeMainText(const std::string& source, const MainTextFlags& flags);
std::string ComposePreText(const std::string& source);
std::string ComposeStateText(const std::string& source);

}  // namespace fx
