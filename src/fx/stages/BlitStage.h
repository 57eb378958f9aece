// Reduced render scale: the main pass draws into a pooled target of the render size, which this
// stage stretches over the host's framebuffer.
// Reads: the render scale and size, presenter, mainPicture. Writes: the host's framebuffer.
#pragma once

#include "fx/stages/Stage.h"
#include "gl/SharedTarget.h"

namespace fx {

class BlitStage : public Stage {
public:
    bool Enabled(const FrameSettings& settings) const override { return settings.renderScale < 0.999f; }
    // The main pass's target at the render size; null when the program or the target is missing,
    // and the main pass then draws at full size.
    const fxgl::RenderTarget* PictureTarget(FrameContext& frame) override;
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "blit"; }

private:
    // Built on first use; a failed build is not tried again.
    bool EnsureProgram();

    fxgl::ShaderProgram blitProgram;
    bool blitBuildFailed = false;
    fxgl::SharedTargetSlot scaledOutput = nullptr;
};

}  // namespace fx
