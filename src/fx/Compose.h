// Text operations that turn an effect's fragment source into the framework's programs. Pure string
// work, no GL: the texts are compiled later, when the host initialises GL for an instance.
#pragma once

#include <string>

namespace fx {

// Redirects calls of name to replacement: an occurrence counts as a call when it does not continue
// an identifier or member access and is followed, after spaces or tabs only, by "(".
std::string ReplaceCalls(const std::string& text, const std::string& name, const std::string& replacement);

// Routes smoothstep, normalize, sqrt, pow, atan, log2 and log through their guarded versions.
std::string RewriteSafeMath(const std::string& text);

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to);
// Left to right, resuming behind each inserted text, with no check of identifier boundaries.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// An effect that mentions "bodyVel" or "inertia" anywhere handles body physics itself.
bool HandlesBodyPhysics(const std::string& source);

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
