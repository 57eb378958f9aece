// Echo: a sample effect on the echo history. Four past frames, captured every Delay seconds, are
// mixed under the input, each older one weaker by Fade.
#include "ffgl/PluginInfo.h"
#include "fx/FXBase.h"

namespace {

const char* const kEchoFS = R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 sum = srcPM(uv);
    float wsum = 1.0;
    float w = 1.0;
    for (int i = 0; i < 4; i++) {
        if (i >= echoCount) break;
        w *= Fade;
        sum += echoAt(i, uv) * w;
        wsum += w;
    }
    fragColor = safePM(sum / wsum);
}
)";

class Echo : public FXBase {
public:
    Echo() {
        AddParam(ffglqs::ParamRange::Create("Fade", 0.7f, {0.0f, 1.0f}));
        // The framework reads "Delay" as the capture gap, at least 0.02 s.
        AddParam(ffglqs::ParamRange::Create("Delay", 0.1f, {0.02f, 1.0f}));
        EnableHistory(4);
        fx::ComposeOptions options;
        options.maskPreset = 2;
        // No body inertia: echoes show where the picture was.
        options.genericInertia = false;
        ComposeEffect(kEchoFS, options);
    }
};

}  // namespace

FX_REGISTER_PLUGIN(Echo, "QECH", "Qor Echo", ffgl::FF_EFFECT, 1, 0,
                   "The input over fading copies of its recent past.", "");
