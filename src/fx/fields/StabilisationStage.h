// The stabilised input (keyed edges smoothed over time) and the motion-reveal trail computed from
// two successive stabilised frames. Both run at the input's resolution, capped by the render size.
// Reads: the host's input, edgeSmooth, personScope, reveal, motionSens, motionDecay, the render size.
// Writes: input (the stabilised copy from now on), revealField.
#pragma once

#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fxtest {
class FrameworkAccess;
}

namespace fx {

class StabilisationStage : public Stage {
    friend class fxtest::FrameworkAccess;

public:
    bool Init(const StageSetup& setup) override;
    bool Enabled(const FrameSettings& settings) const override;
    void Run(FrameContext& frame) override;
    void Skip(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "stab"; }

private:
    // The reveal programs are built on first use; a failed build turns the trail off for good.
    bool EnsureRevealPrograms();

    fxgl::ShaderProgram stabProgram;
    fxgl::ShaderProgram revealProgram;
    fxgl::ShaderProgram revealChangeProgram;
    bool revealBuildFailed = false;
    fxgl::PingPong stabHistory;
    fxgl::PingPong revealHistory;
    fxgl::RenderTarget revealChange;  // this frame's changed texels, read by the trail pass
    int stabWidth = 0;
    int stabHeight = 0;
    bool stabActive = false;
    bool revealActive = false;
};

}  // namespace fx
