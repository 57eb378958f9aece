// The physics field: body velocity from optical flow on the mask field and a spring that lags and
// overshoots it, solved once per frame over this frame's step. The flow's window sums come first
// (FlowWindow), then one draw writes both colours of the physics history.
// Reads: maskField, inertia, the frame step. Writes: physField.
#pragma once

#include "fx/fields/FlowWindow.h"
#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fx {

class PhysicsStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool ResizeFields(int width, int height, const EffectConfig& config) override;
    bool Enabled(const FrameSettings& /*settings*/) const override { return true; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "physics"; }
    const char* TimerLabel() const override { return "fields"; }

private:
    fxgl::ShaderProgram physProgram;
    FlowWindow flowWindow;
    // The physics field in colour 0, the spring in colour 1.
    fxgl::PingPong physHistory;
};

}  // namespace fx
