// The plugin's identity and factory, registered when the library is loaded.
#include <new>

#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "ffgl/PluginInfo.h"

namespace {

ffgl::FFUInt32 CreateDotweaver(CFFGLPlugin** instance) {
    if (!instance) {
        return ffgl::FF_FAIL;
    }
    *instance = new (std::nothrow) ZYNE_Dotweaver();
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

const ffgl::CFFGLPluginInfo kPluginInfo(CreateDotweaver, "Q7DW", "Qor Dotweaver", 2, 1, 1, 0, ffgl::FF_EFFECT, "",
                                        "");

}  // namespace
