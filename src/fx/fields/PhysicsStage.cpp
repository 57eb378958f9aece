/*
 * Advances the body motion field by one frame step. The flow window runs first on the mask field
 * and the stored spring; a single draw then combines its result with the last physics and spring
 * colours and writes the next pair. frame.maskField must already hold this frame's mask when Run
 * is called.
 */
#include "fx/fields/PhysicsStage.h"

#include "Shaders.h"

namespace fx {

bool PhysicsStage::Init(const StageSetup& /*setup*/) { return physProgram.Compile(kPassVS, kPhysFS) && flowWindow.Compile(); }

bool PhysicsStage::ResizeFields(int width, int height, const EffectConfig& /*config*/) {
    physHistory.Release();
    return physHistory.Ensure(width, height, GL_RGBA16F, true, 2) && flowWindow.Ensure(width, height);
}

void PhysicsStage::Release() {
    physProgram.Release();
    flowWindow.Release();
    physHistory.Release();
}

void PhysicsStage::Run(FrameContext& frame) {
    const float dt = frame.timing.frameDt;
    flowWindow.Run(frame.maskField, physHistory.Newest().Texture(1), dt, frame.quad, frame.host);
    // One draw solves the flow once and writes both colours: the physics field and the spring.
    {
        PassScope pass(physProgram, &physHistory.Older(), frame.host);
        pass.Texture(0, "fieldTex", frame.maskField);
        pass.Texture(1, "physTex", physHistory.Newest(), 0);
        pass.Texture(2, "physVTex", physHistory.Newest(), 1);
        pass.Uniform("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        pass.Uniform("dt", dt);
        pass.Uniform("warm", physHistory.WarmUniform());
        pass.Uniform("inertia", frame.settings.inertia);
        flowWindow.Bind(pass, 3, 4);
        pass.Draw(frame.quad);
    }
    // Up to here Newest is last frame's state, which both the flow window and the draw read.
    // Advancing earlier would make the draw sample its own target.
    physHistory.Advance();
    frame.physField = physHistory.Newest().Texture(0);
}

}  // namespace fx
