// The plugin's identity and factory, registered when the library is loaded.
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "ffgl/PluginInfo.h"

// The plugin version is the project version (CMakeLists.txt), passed in by cmake/Release.cmake.
#if !defined(FX_VERSION_MAJOR) || !defined(FX_VERSION_MINOR)
#error "FX_VERSION_MAJOR and FX_VERSION_MINOR come from the CMake project version"
#endif

FX_REGISTER_PLUGIN(ZYNE_Dotweaver, "Q7DW", "Qor Dotweaver", ffgl::FF_EFFECT, FX_VERSION_MAJOR, FX_VERSION_MINOR, "", "");
