/*
 * Connects the debris layer to the frame. PictureTarget prepares the layer for the material row
 * and render size before the main pass draws, and Run then hands it the finished picture, the
 * fields and the settings as one DebrisFrame.
 */
#include "fx/stages/DebrisStage.h"

#include "debris/DebrisPresets.h"

namespace fx {

bool DebrisStage::Enabled(const FrameSettings& settings) const {
    return debris::DebrisWanted(settings.material, settings.debris);
}

const fxgl::RenderTarget* DebrisStage::PictureTarget(FrameContext& frame) {
    const FrameSettings& settings = frame.settings;
    const int row = debris::DebrisMaterialRow(settings.material, settings.config.autoMaterial);
    if (!layer.Prepare(settings.renderWidth, settings.renderHeight, row)) {
        return nullptr;
    }
    return &layer.EffectTarget();
}

void DebrisStage::Run(FrameContext& frame) {
    // Without the presenter role the main picture went elsewhere, so the layer must not draw.
    if (frame.presenter != this) {
        return;
    }
    const FrameSettings& settings = frame.settings;
    debris::DebrisFrame pieces;
    pieces.picture = frame.mainPicture;
    pieces.physField = frame.physField;
    pieces.maskField = frame.maskField;
    pieces.motionField = frame.motionField;
    pieces.dt = frame.timing.frameDt;
    pieces.amount = settings.debris;
    pieces.inertia = settings.inertia;
    pieces.collide = settings.collide;
    pieces.ground = settings.ground;
    layer.Run(pieces, frame.quad, frame.host);
}

}  // namespace fx
