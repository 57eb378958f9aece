// The debris layer over the effect: when a material is chosen the main pass draws into the layer's
// effect target, and the layer simulates its pieces and draws the final picture.
// Reads: debris, material, collide, ground, inertia, the frame step, maskField, motionField,
// physField, presenter, mainPicture. Writes: the host's framebuffer.
#pragma once

#include "debris/DebrisLayer.h"
#include "fx/stages/Stage.h"

namespace fx {

class DebrisStage : public Stage {
public:
    // The layer's programs are built with the effect's, so no material pick waits for a compile.
    bool Init(const StageSetup& /*setup*/) override {
        layer.BuildAhead();
        return true;
    }
    bool Enabled(const FrameSettings& settings) const override;
    // The layer made ready for this frame's material and render size, and its effect target for the
    // main pass; null leaves the frame without the layer.
    const fxgl::RenderTarget* PictureTarget(FrameContext& frame) override;
    void Run(FrameContext& frame) override;
    void Release() override { layer.Release(); }
    const char* Name() const override { return "debris"; }

    debris::DebrisLayer& Layer() { return layer; }
    const debris::DebrisLayer& Layer() const { return layer; }

private:
    debris::DebrisLayer layer;
};

}  // namespace fx
