// The mask field: where the subject is (crisp, softly and widely blurred) and the picture's luma,
// at the fixed field size, smoothed over time so keying noise does not flicker.
// Reads: input, maskMode, lumaKey, edgeSmooth. Writes: maskField.
#pragma once

#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fx {

class MaskFieldStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool ResizeFields(int width, int height, const EffectConfig& config) override;
    bool TargetsReady() const { return maskTarget.IsValid() && blurTarget.IsValid(); }
    bool Enabled(const FrameSettings& /*settings*/) const override { return true; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "mask"; }
    const char* TimerLabel() const override { return "fields"; }

private:
    fxgl::ShaderProgram maskProgram;
    fxgl::ShaderProgram blurProgram;
    fxgl::ShaderProgram fieldSmoothProgram;
    fxgl::RenderTarget maskTarget;
    fxgl::RenderTarget blurTarget;
    fxgl::PingPong maskHistory;
};

}  // namespace fx
