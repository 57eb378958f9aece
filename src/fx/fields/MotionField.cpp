// The motion field at field resolution: a fading, spreading trail, this frame's raw motion and luma.
#include <algorithm>

#include "fx/FXBase.h"
#include "fx/Pass.h"

void FXBase::RenderMotionField(GLuint input, float maxU, float maxV) {
    const double decayBase = std::clamp(static_cast<double>(ParamValue("Motion_Decay", 0.9f)), 0.0, 0.999);
    fx::PassScope pass(motionProgram, &motionPair[motionCurrent ^ 1]);
    pass.Texture(0, "inputTexture", input);
    pass.Texture(1, "prevTex", motionPair[motionCurrent]);
    pass.Uniform("maxUV", maxU, maxV);
    pass.Uniform("fieldTexel", 1.0f / static_cast<float>(fieldWidth), 1.0f / static_cast<float>(fieldHeight));
    pass.Uniform("sens", ParamValue("Motion_Sens", 0.5f));
    pass.Uniform("decay", static_cast<float>(PerFrame(decayBase)));
    pass.Uniform("warm", motionWarm < 1 ? 1.0f : 0.0f);
    pass.Draw(quad);
    motionCurrent ^= 1;
    if (motionWarm > 0) {
        --motionWarm;
    }
}
