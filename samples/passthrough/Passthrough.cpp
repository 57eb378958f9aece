// The smallest plugin on our FFGL layer: copies its input. A starting point for plugin authors and
// the baseline that benchmarks compare the effect with.
#include <new>

#include "ffgl/Effect.h"
#include "ffgl/PluginInfo.h"

namespace {

class Passthrough : public ffglqs::Effect {
public:
    Passthrough() { SetFragmentShader("void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n"); }
};

ffgl::FFUInt32 CreatePassthrough(CFFGLPlugin** instance) {
    if (!instance) {
        return ffgl::FF_FAIL;
    }
    *instance = new (std::nothrow) Passthrough();
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

const ffgl::CFFGLPluginInfo kPluginInfo(CreatePassthrough, "QPTH", "Passthrough", 2, 1, 1, 0, ffgl::FF_EFFECT,
                                        "Copies its input unchanged.", "");

}  // namespace
