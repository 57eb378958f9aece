/*
 * Draws the physics field through one shader into a half-float target of the field's size and
 * hands that texture on as inertiaField. Without genericInertia, Init and ResizeFields succeed
 * without making anything.
 */
#include "fx/fields/InertiaStage.h"

#include <algorithm>

#include "Shaders.h"

namespace fx {

bool InertiaStage::Init(const StageSetup& setup) {
    return !setup.config.genericInertia || inertiaProgram.Compile(kPassVS, kInertiaFS);
}

bool InertiaStage::ResizeFields(int width, int height, const EffectConfig& config) {
    inertiaTarget.Release();
    return !config.genericInertia ||
           inertiaTarget.Create(static_cast<unsigned>(width), static_cast<unsigned>(height), GL_RGBA16F);
}

void InertiaStage::Release() {
    inertiaProgram.Release();
    inertiaTarget.Release();
}

void InertiaStage::Run(FrameContext& frame) {
    // Set before the check, so the frame's field is assigned even when Run leaves early.
    frame.inertiaField = inertiaTarget.Texture();
    if (!inertiaTarget.IsValid()) {
        return;
    }
    const int viewportWidth = frame.settings.viewportWidth;
    const int viewportHeight = frame.settings.viewportHeight;
    PassScope pass(inertiaProgram, &inertiaTarget, frame.host);
    pass.Texture(0, "physTex", frame.physField);
    // Height over width: 1920 x 1080 gives 0.5625. The max prevents division by a zero width.
    pass.Uniform("aspYX", static_cast<float>(viewportHeight) / static_cast<float>(std::max(1, viewportWidth)));
    pass.Draw(frame.quad);
}

}  // namespace fx
