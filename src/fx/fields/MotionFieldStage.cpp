/*
 * Draws the motion trail from the input and the previous trail, then publishes it as
 * frame.motionField. The two sides of motionHistory swap roles each frame: the older is drawn over
 * while the newest is read. With config.motionField off, Init and ResizeFields report success
 * without building anything.
 */
#include "fx/fields/MotionFieldStage.h"

#include <algorithm>

#include "Shaders.h"

namespace fx {

bool MotionFieldStage::Init(const StageSetup& setup) {
    return !setup.config.motionField || motionProgram.Compile(kPassVS, kMotionFS);
}

bool MotionFieldStage::ResizeFields(int width, int height, const EffectConfig& config) {
    motionHistory.Release();
    return !config.motionField || motionHistory.Ensure(width, height, GL_RGBA16F, true);
}

void MotionFieldStage::Release() {
    motionProgram.Release();
    motionHistory.Release();
}

void MotionFieldStage::Run(FrameContext& frame) {
    // The base is held below 1, because 1 raised to any frame step is still 1 and would fade
    // nothing.
    const double decayBase = std::clamp(static_cast<double>(frame.settings.motionDecay), 0.0, 0.999);
    {
        PassScope pass(motionProgram, &motionHistory.Older(), frame.host);
        pass.Texture(0, "inputTexture", frame.input);
        pass.Texture(1, "prevTex", motionHistory.Newest());
        pass.Uniform("maxUV", frame.maxU, frame.maxV);
        pass.Uniform("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        pass.Uniform("sens", frame.settings.motionSens);
        pass.Uniform("decay", static_cast<float>(frame.timing.PerSmoothingFrame(decayBase)));
        pass.Uniform("warm", motionHistory.WarmUniform());
        pass.Draw(frame.quad);
    }
    motionHistory.Advance();
    frame.motionField = motionHistory.Newest().Texture();
}

}  // namespace fx
