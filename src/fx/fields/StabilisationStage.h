// The stabilised input (keyed edges smoothed over time) and the motion-reveal trail computed from
// two successive stabilised frames. Both run at the input's resolution, capped by the render size.
// Reads: the host's input, edgeSmooth, personScope, reveal, motionSens, motionDecay, the render size.
// Writes: input (the stabilised copy from now on), revealField.
#pragma once

#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fx {

class StabilisationStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool Enabled(const FrameSettings& settings) const override;
    void Run(FrameContext& frame) override;
    void Skip(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "stab"; }

    // What the last frame left: whether each copy ran, its size and its history's warm-up.
    bool StabActive() const { return stabActive; }
    bool RevealActive() const { return revealActive; }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }
    int StabWarmUpFramesLeft() const { return stabHistory.WarmUpFramesLeft(); }
    int RevealWarmUpFramesLeft() const { return revealHistory.WarmUpFramesLeft(); }
    bool StabReady() const { return stabHistory.IsValid(); }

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
