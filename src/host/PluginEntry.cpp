// The plugin's identity and factory, registered when the library is loaded.
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "ffgl/PluginInfo.h"

FX_REGISTER_PLUGIN(ZYNE_Dotweaver, "Q7DW", "Qor Dotweaver", ffgl::FF_EFFECT, 1, 0, "", "");
