/*
 * Shows a main picture drawn at reduced size on the host's framebuffer. PictureTarget must succeed
 * first, since it builds the program and acquires the pooled target, and Run draws only when the
 * frame's routing chose this stage.
 */
#include "fx/stages/BlitStage.h"

#include "Shaders.h"

namespace fx {

bool BlitStage::EnsureProgram() {
    if (blitProgram.IsReady()) {
        return true;
    }
    if (blitBuildFailed) {
        return false;
    }
    if (!blitProgram.Compile(kPassVS, kBlitFS)) {
        blitBuildFailed = true;
        return false;
    }
    return true;
}

const fxgl::RenderTarget* BlitStage::PictureTarget(FrameContext& frame) {
    if (!EnsureProgram() ||
        !fxgl::AcquireSharedTarget(scaledOutput, frame.settings.renderWidth, frame.settings.renderHeight)) {
        return nullptr;
    }
    return &scaledOutput->target;
}

void BlitStage::Run(FrameContext& frame) {
    if (frame.presenter != this) {
        return;
    }
    frame.host.RestoreViewport();
    PassScope blit(blitProgram, nullptr, frame.host);
    blit.Texture(0, "src", frame.mainPicture);
    blit.Draw(frame.quad);
}

void BlitStage::Release() {
    blitProgram.Release();
    fxgl::ReleaseSharedTarget(scaledOutput);
    // Clearing the flag allows one new build attempt after a release.
    blitBuildFailed = false;
}

}  // namespace fx
