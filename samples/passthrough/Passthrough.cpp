// The smallest plugin on our FFGL layer: copies its input. A starting point for plugin authors and
// the baseline that benchmarks compare the effect with.
#include "ffgl/Effect.h"
#include "ffgl/PluginInfo.h"

namespace {

class Passthrough : public ffglqs::Effect {
public:
    Passthrough() { SetFragmentShader("void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n"); }
};

}  // namespace

FX_REGISTER_PLUGIN(Passthrough, "QPTH", "Passthrough", ffgl::FF_EFFECT, 1, 0, "Copies its input unchanged.", "");
