// Glow: a sample effect on the pre-pass. fxPre blurs the bright part of the input once per frame
// at reduced size; the main pass adds that soft light to the full-size input.
#include "ffgl/PluginInfo.h"
#include "fx/FXBase.h"

namespace {

const char* const kGlowFS = R"(
// 7 x 7 taps two pre-pass texels apart with Gaussian weights: a wide blur in one pass.
vec4 fxPre(vec2 uv)
{
    vec4 sum = vec4(0.0);
    float wsum = 0.0;
    for (int y = -3; y <= 3; y++) {
        for (int x = -3; x <= 3; x++) {
            vec2 o = vec2(float(x), float(y));
            float w = exp(-dot(o, o) / 6.0);
            vec4 c = srcPM(uv + o * preTexel * 2.0);
            sum += vec4(max(c.rgb - vec3(Threshold * c.a), vec3(0.0)), c.a) * w;
            wsum += w;
        }
    }
    return sum / wsum;
}

void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 s = srcPM(uv);
    vec4 g = preAt(uv);
    fragColor = safePM(vec4(s.rgb + g.rgb * Glow, max(s.a, g.a * min(Glow, 1.0))));
}
)";

class Glow : public FXBase {
public:
    Glow() {
        AddParam(ffglqs::ParamRange::Create("Glow", 1.0f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamRange::Create("Threshold", 0.6f, {0.0f, 1.0f}));
        EnablePre(0.25f);
        fx::ComposeOptions options;
        options.maskPreset = 2;
        // No body inertia: the glow sits on the picture it comes from.
        options.genericInertia = false;
        ComposeEffect(kGlowFS, options);
    }
};

}  // namespace

FX_REGISTER_PLUGIN(Glow, "QGLW", "Qor Glow", ffgl::FF_EFFECT, 1, 0,
                   "A soft glow around the bright parts of the picture.", "");
