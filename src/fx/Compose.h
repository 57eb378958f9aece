// Text operations that turn an effect's fragment source into the framework's programs. Pure string
// work, no GL: the texts are compiled later, when the host initialises GL for an instance. Nothing
// here edits the effect's text by substring: the guarded built-ins and the displaced coordinate are
// routed by the GLSL preprocessor, which respects token boundaries and skips comments.
#pragma once

#include <string>
#include <vector>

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

// A name a text gives at file scope (a uniform, another variable, a function, a block or a struct)
// or defines as a macro. Names inside function bodies and parameter lists are local and not listed.
struct DeclaredName {
    std::string name;
    const char* kind;
};
std::vector<DeclaredName> DeclaredNames(const std::string& text);

// A text of the framework's around the effect's source, with what a message calls it.
struct LibraryText {
    std::string what;
    std::string text;
};
// Every text the composed programs put around the effect's source: the main program's, and the
// pre-pass's and memory pass's when asked.
std::vector<LibraryText> LibraryTexts(const MainTextFlags& flags, bool pre, bool state);

// A parameter is a uniform of the same name in every composed program, so a name the framework's
// texts already give would not compile. The message naming the first such parameter and what it
// collides with; empty when there is none.
std::string ParameterCollision(const std::vector<std::string>& parameters, const std::vector<LibraryText>& texts);

}  // namespace fx
