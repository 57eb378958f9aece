// The motion field at field resolution: a fading, spreading trail, this frame's raw motion and luma.
#include <algorithm>

#include "fx/FXBase.h"

void FXBase::RenderMotionField(GLuint input, float maxU, float maxV) {
    const double decayBase = std::clamp(static_cast<double>(settings.motionDecay), 0.0, 0.999);
    fx::PassScope pass(motionProgram, &motionHistory.Older(), hostBindings);
    pass.Texture(0, "inputTexture", input);
    pass.Texture(1, "prevTex", motionHistory.Newest());
    pass.Uniform("maxUV", maxU, maxV);
    pass.Uniform("fieldTexel", 1.0f / static_cast<float>(fieldWidth), 1.0f / static_cast<float>(fieldHeight));
    pass.Uniform("sens", settings.motionSens);
    pass.Uniform("decay", static_cast<float>(clock.PerFrame(decayBase)));
    pass.Uniform("warm", motionHistory.WarmUniform());
    pass.Draw(quad);
    motionHistory.Advance();
}
