// Trail: a sample effect on the memory pass. fxState keeps, per channel, the brighter of this
// frame's input and the faded memory; the main pass shows the memory over the input. Decay is the
// share of a trail left after 1/60 s, whatever the frame rate.
#include "ffgl/PluginInfo.h"
#include "fx/FXBase.h"

namespace {

const char* const kTrailFS = R"(
vec4 fxState(vec2 uv)
{
    return max(srcPM(uv), stateAt(uv) * pow(Decay, 60.0 * stateDt));
}

void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = safePM(max(srcPM(uv), stateAt(uv) * Amount));
}
)";

class Trail : public FXBase {
public:
    Trail() {
        AddParam(ffglqs::ParamRange::Create("Decay", 0.9f, {0.0f, 0.99f}));
        AddParam(ffglqs::ParamRange::Create("Amount", 1.0f, {0.0f, 1.0f}));
        EnableState(0.5f);
        fx::ComposeOptions options;
        options.maskPreset = 2;
        // No body inertia: a trail must stay where the picture was.
        options.genericInertia = false;
        ComposeEffect(kTrailFS, options);
    }
};

}  // namespace

FX_REGISTER_PLUGIN(Trail, "QTRL", "Qor Trail", ffgl::FF_EFFECT, 1, 0,
                   "Bright parts of the picture leave fading trails.", "");
