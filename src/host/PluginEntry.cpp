// The plugin's identity and factory, registered when the library is loaded.
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "ffgl/PluginInfo.h"

// The plugin version is the project version (CMakeLists.txt), passed in by cmake/Release.cmake.
#if !defined(FX_VERSION_MAJOR) || !defined(FX_VERSION_MINOR) || !defined(FX_VERSION_TEXT)
#error "FX_VERSION_MAJOR, FX_VERSION_MINOR and FX_VERSION_TEXT come from the CMake project version"
#endif

// Hosts show these in their plugin browser: one line for what it does, the full version in "about".
FX_REGISTER_PLUGIN(ZYNE_Dotweaver, "Q7DW", "Qor Dotweaver", ffgl::FF_EFFECT, FX_VERSION_MAJOR, FX_VERSION_MINOR,
                   "Redraws video as print: CMY dot screens, a line screen or crackle, with person and motion features",
                   "Qor Dotweaver " FX_VERSION_TEXT " - FFGL 2 video effect, OpenGL 4.1. Copyright (c) 2026 the Qor "
                   "Dotweaver developers. Freeware.");
