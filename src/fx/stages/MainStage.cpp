/*
 * Draws the effect's program over the frame. Run picks the destination and sets the viewport, and
 * Draw binds the inputs and issues the draw without knowing where it lands. Optional inputs are
 * bound only when the effect's configuration or the output size calls for them.
 */
#include "fx/stages/MainStage.h"

#include "fx/TextureUnits.h"

namespace fx {

void MainStage::Run(FrameContext& frame) {
    const FrameSettings& settings = frame.settings;
    const fxgl::RenderTarget* target = frame.mainTarget;
    // Without a target the picture goes to the host, whose viewport an earlier pass may have
    // changed.
    if (!target) {
        frame.host.RestoreViewport();
        Draw(frame);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
    glViewport(0, 0, settings.renderWidth, settings.renderHeight);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
    // The picture has the render size here, not the host viewport's, so the shader is given that
    // size.
    program.Set("resolution", static_cast<float>(settings.renderWidth), static_cast<float>(settings.renderHeight));
    Draw(frame);
    // Draw's scope has no target of its own and restores no framebuffers, so it is done here.
    frame.host.RestoreFramebuffers();
}

void MainStage::Draw(const FrameContext& frame) {
    const FrameSettings& settings = frame.settings;
    const EffectConfig& config = settings.config;
    PassScope pass(program, nullptr, frame.host);
    pass.Texture(fx::units::kInputTexture, "inputTexture", frame.input);
    pass.Uniform("maxUV", frame.maxU, frame.maxV);
    pass.Uniform("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    pass.Texture(fx::units::kMaskField, "maskField", frame.maskField);
    pass.Uniform("beatClock", frame.beatClock);
    if (config.motionField) {
        pass.Texture(fx::units::kMotionField, "motionField", frame.motionField);
    }
    pass.Texture(fx::units::kPhysField, "physField", frame.physField);
    if (settings.largeOutput) {
        pass.Texture(fx::units::kInertiaField, "inertiaField", frame.inertiaField);
    }
    if (config.motionReveal && frame.revealField != 0) {
        pass.Texture(fx::units::kRevealField, "revealField", frame.revealField);
    }
    if (config.genericInertia) {
        // Tells the shader whether inertiaField was bound above.
        pass.Uniform("fxInertiaPre", settings.largeOutput ? 1.0f : 0.0f);
    }
    inputs.state.BindMain(pass, program, frame.emptyTexture);
    inputs.pre.Bind(pass, program, frame.emptyTexture);
    inputs.history.BindMain(pass, program, frame);
    if (config.brandOverlay) {
        brand.BrandUniforms(program.GetProgram());
    }
    pass.Draw(frame.quad);
    if (config.brandOverlay) {
        brand.AfterBrand();
    }
}

}  // namespace fx
