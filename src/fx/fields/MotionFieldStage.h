// The motion field at field resolution: a fading, spreading trail, this frame's raw motion and luma.
// Runs for effects that leave motion to the framework.
// Reads: input, motionSens, motionDecay. Writes: motionField.
#pragma once

#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fx {

class MotionFieldStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool ResizeFields(int width, int height, const EffectConfig& config) override;
    bool Enabled(const FrameSettings& settings) const override { return settings.config.motionField; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "motion"; }
    const char* TimerLabel() const override { return "fields"; }

private:
    fxgl::ShaderProgram motionProgram;
    fxgl::PingPong motionHistory;
};

}  // namespace fx
