/*
 * Smooths the host picture over time and, when reveal is on, derives a trail from what changed
 * between two smoothed frames. Run draws the stabilised copy first and puts it in frame.input, so
 * stages that run later read it instead of the host's texture. The change pass then compares the
 * two sides of stabHistory, and the trail pass adds the result to revealHistory. The active flags
 * remember whether the last frame ran, which decides when the warm-ups restart.
 */
#include "fx/fields/StabilisationStage.h"

#include <algorithm>

#include "Shaders.h"

namespace fx {

bool StabilisationStage::Init(const StageSetup& /*setup*/) { return stabProgram.Compile(kPassVS, kStabFS); }

bool StabilisationStage::Enabled(const FrameSettings& settings) const {
    // The trail is computed from stabilised frames, so reveal turns the stage on even without
    // personScope or edge smoothing.
    return (settings.personScope && settings.edgeSmooth > 0.001f) || settings.reveal;
}

void StabilisationStage::Release() {
    stabProgram.Release();
    revealProgram.Release();
    revealChangeProgram.Release();
    stabHistory.Release();
    revealHistory.Release();
    revealChange.Release();
    stabWidth = stabHeight = 0;
    stabActive = revealActive = false;
    // Clearing this lets the reveal programs be built again after a release.
    revealBuildFailed = false;
}

void StabilisationStage::Skip(FrameContext& frame) {
    // With both flags down, the next Run restarts the warm-ups. The last trail is still published
    // while its targets exist.
    stabActive = false;
    revealActive = false;
    frame.revealField = revealHistory.IsValid() ? revealHistory.Newest().Texture() : 0u;
}

bool StabilisationStage::EnsureRevealPrograms() {
    // Either program missing leads to building both. On failure both are released, so no
    // half-built pair remains, and the flag stops a new compile on every frame.
    if (!revealBuildFailed && !(revealProgram.IsReady() && revealChangeProgram.IsReady()) &&
        !(revealProgram.Compile(kPassVS, kRevealFS) && revealChangeProgram.Compile(kPassVS, kRevealChangeFS))) {
        revealProgram.Release();
        revealChangeProgram.Release();
        revealBuildFailed = true;
    }
    return revealProgram.IsReady() && revealChangeProgram.IsReady();
}

void StabilisationStage::Run(FrameContext& frame) {
    const FrameSettings& settings = frame.settings;
    const double ce = frame.timing.PerSmoothingFrame(0.9 * static_cast<double>(settings.edgeSmooth));
    const bool reveal = settings.reveal;

    // Starting again restarts the warm-ups even where the targets were kept.
    if (!stabActive) {
        stabHistory.RestartWarmUp();
        revealHistory.RestartWarmUp();
    }
    if (reveal && !revealActive) {
        revealHistory.RestartWarmUp();
    }
    stabActive = true;
    revealActive = reveal;

    int width = std::max(1, frame.hostTextureWidth);
    int height = std::max(1, frame.hostTextureHeight);
    // A 3840 x 2160 input with a 1920 x 1080 render size is stabilised at 1920 x 1080, while a
    // 1280 x 720 input keeps its own size.
    if (settings.renderScale < 0.999f) {
        width = std::min(width, settings.renderWidth);
        height = std::min(height, settings.renderHeight);
    }
    if (width != stabWidth || height != stabHeight || !stabHistory.IsValid()) {
        // The trail belongs to the old size; it is made again at the new one when it next runs.
        revealHistory.Release();
        revealChange.Release();
        stabWidth = width;
        stabHeight = height;
    }
    // Set before the early return below, so that a failed creation leaves either the kept trail or
    // 0 here, not a texture released by the size change.
    frame.revealField = revealHistory.IsValid() ? revealHistory.Newest().Texture() : 0u;
    // Cleared so that the colour kept for nearly transparent texels is defined from the first frame.
    if (!stabHistory.Ensure(width, height, GL_RGBA8, true)) {
        return;
    }

    const bool revealRuns =
        reveal && EnsureRevealPrograms() && revealHistory.Ensure(stabWidth, stabHeight, GL_RGBA8, true) &&
        (revealChange.IsValid() ||
         revealChange.Create(static_cast<unsigned>(stabWidth), static_cast<unsigned>(stabHeight), GL_R8));

    {
        PassScope pass(stabProgram, &stabHistory.Older(), frame.host);
        pass.Texture(0, "inputTexture", frame.hostTexture);
        pass.Texture(1, "prevTex", stabHistory.Newest());
        pass.Uniform("amin", static_cast<float>(1.0 - ce));
        pass.Uniform("warm", stabHistory.WarmUniform());
        pass.Draw(frame.quad);
    }
    stabHistory.Advance();
    frame.input = stabHistory.Newest().Texture();

    if (revealRuns) {
        const double decayBase = std::clamp(static_cast<double>(settings.motionDecay), 0.0, 0.999);
        {
            // Newest is this frame's stabilised picture, Older the previous frame's.
            PassScope change(revealChangeProgram, &revealChange, frame.host);
            change.Texture(0, "curTex", stabHistory.Newest());
            change.Texture(1, "prevTex", stabHistory.Older());
            // Higher sensitivity lowers the threshold: motionSens 0 gives 0.14, 0.5 gives 0.085
            // and 1 gives 0.03.
            change.Uniform("thr", 0.14f - 0.11f * settings.motionSens);
            change.Draw(frame.quad);
        }
        PassScope pass(revealProgram, &revealHistory.Older(), frame.host);
        pass.Texture(0, "changeTex", revealChange);
        pass.Texture(2, "histTex", revealHistory.Newest());
        pass.Uniform("texel", 1.0f / static_cast<float>(stabWidth), 1.0f / static_cast<float>(stabHeight));
        pass.Uniform("decay", static_cast<float>(frame.timing.PerSmoothingFrame(decayBase)));
        // Both histories must be warm, because the change picture is only meaningful once two real
        // stabilised frames exist to compare.
        pass.Uniform("warm", revealHistory.WarmUpFramesLeft() < 1 && stabHistory.WarmUpFramesLeft() < 1 ? 1.0f : 0.0f);
        pass.Draw(frame.quad);
        revealHistory.Advance();
    }
    // Published again because the trail may have been created or advanced since the first
    // assignment.
    frame.revealField = revealHistory.IsValid() ? revealHistory.Newest().Texture() : 0u;
}

}  // namespace fx
