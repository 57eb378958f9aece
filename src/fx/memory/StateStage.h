// The memory pass: the effect's FX_STATE function run 1 to 64 times per frame on a ping-pong
// memory at a share of the viewport, with its own clock (stateDt), which the main pass reads.
// Reads: the frame's inputs and fields, preTex, the kit's uniforms, host time. Writes: stateTex.
#pragma once

#include <string>

#include "fx/memory/PreStage.h"
#include "fx/memory/CreationNotice.h"
#include "fx/stages/Stage.h"
#include "gl/PingPong.h"

namespace fx {

class StateStage : public Stage {
public:
    explicit StateStage(const PreStage& pre) : pre(pre) {}

    bool Init(const StageSetup& setup) override;
    bool Enabled(const FrameSettings& settings) const override { return settings.config.memory.stateEnabled; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "state"; }

    // The memory's size, the step and host time of its last pass, and the copy written last, which
    // the main pass reads.
    int Width() const { return stateWidth; }
    int Height() const { return stateHeight; }
    float Step() const { return stateStep; }
    double LastTime() const { return stateLastTime; }
    const fxgl::RenderTarget& Newest() const { return statePair.Newest(); }

    // stateTex, stateTexel and stateDt on the main program; an empty unit when there is no memory.
    void BindMain(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty) const;

private:
    bool EnsurePair(TargetSize size);

    const PreStage& pre;
    fxgl::ShaderProgram stateProgram;
    fxgl::PingPong statePair;
    bool enabled = false;
    int stateWidth = 0;
    int stateHeight = 0;
    double stateLastTime = -1.0;
    float stateStep = 1.0f / 60.0f;
    CreationNotice stateNotice{"Memory pass: cannot create a memory of"};
};

}  // namespace fx
