// Qor Alpha's identity and factory, registered when the library is loaded.
#include "alpha/QorAlpha.h"
#include "ffgl/PluginInfo.h"

// The plugin version is the project version (CMakeLists.txt), passed in by src/alpha/CMakeLists.txt.
#if !defined(FX_VERSION_MAJOR) || !defined(FX_VERSION_MINOR)
#error "FX_VERSION_MAJOR and FX_VERSION_MINOR come from the CMake project version"
#endif

FX_REGISTER_PLUGIN(alpha::QorAlpha, "QALF", "Qor Alpha", ffgl::FF_EFFECT, FX_VERSION_MAJOR, FX_VERSION_MINOR,
                   "Cuts the person out of the picture into alpha: person model, background plate or colour key.",
                   "Qor Alpha: the performer's matte on the GPU, for Qor Dotweaver's Alpha (QorAlpha) mask "
                   "source and for compositing in any host. Person model: MediaPipe Selfie Segmentation, "
                   "Copyright Google LLC, Apache License 2.0.");
