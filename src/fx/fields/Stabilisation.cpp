// The stabilised input (keyed edges smoothed over time) and the motion-reveal trail computed from two
// successive stabilised frames. Both run at the input's resolution, capped by the render size.
#include <algorithm>
#include <cmath>

#include "fx/FXBase.h"
#include "Shaders.h"


GLuint FXBase::RunStabStage(const ffgl::FFGLTextureStruct& host, float renderScale, int renderWidth,
                            int renderHeight) {
    const float edgeSmooth = settings.edgeSmooth;
    const double ce = clock.PerFrame(0.9 * static_cast<double>(edgeSmooth));
    const bool reveal = settings.reveal;

    if (!((settings.personScope && edgeSmooth > 0.001f) || reveal)) {
        stabActive = false;
        revealActive = false;
        return host.Handle;
    }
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

    int width = std::max(1, static_cast<int>(host.HardwareWidth));
    int height = std::max(1, static_cast<int>(host.HardwareHeight));
    if (renderScale < 0.999f) {
        width = std::min(width, renderWidth);
        height = std::min(height, renderHeight);
    }
    if (width != stabWidth || height != stabHeight || !stabHistory.IsValid()) {
        // The trail belongs to the old size; it is made again at the new one when it next runs.
        revealHistory.Release();
        revealChange.Release();
        stabWidth = width;
        stabHeight = height;
    }
    // Cleared so that the colour kept for nearly transparent texels is defined from the first frame.
    if (!stabHistory.Ensure(width, height, GL_RGBA8, true)) {
        return host.Handle;
    }

    bool revealRuns = false;
    if (reveal) {
        if (!revealBuildFailed && !(revealProgram.IsReady() && revealChangeProgram.IsReady()) &&
            !(revealProgram.Compile(kPassVS, kRevealFS) && revealChangeProgram.Compile(kPassVS, kRevealChangeFS))) {
            revealProgram.Release();
            revealChangeProgram.Release();
            revealBuildFailed = true;
        }
        revealRuns = revealProgram.IsReady() && revealChangeProgram.IsReady() &&
                     revealHistory.Ensure(stabWidth, stabHeight, GL_RGBA8, true) &&
                     (revealChange.IsValid() || revealChange.Create(static_cast<unsigned>(stabWidth),
                                                                    static_cast<unsigned>(stabHeight), GL_R8));
    }

    {
        fx::PassScope pass(stabProgram, &stabHistory.Older(), hostBindings);
        pass.Texture(0, "inputTexture", host.Handle);
        pass.Texture(1, "prevTex", stabHistory.Newest());
        pass.Uniform("amin", static_cast<float>(1.0 - ce));
        pass.Uniform("warm", stabHistory.WarmUniform());
        pass.Draw(quad);
    }
    stabHistory.Advance();

    if (revealRuns) {
        const double decayBase = std::clamp(static_cast<double>(settings.motionDecay), 0.0, 0.999);
        {
            // Newest is this frame's stabilised picture, Older the previous frame's.
            fx::PassScope change(revealChangeProgram, &revealChange, hostBindings);
            change.Texture(0, "curTex", stabHistory.Newest());
            change.Texture(1, "prevTex", stabHistory.Older());
            change.Uniform("thr", 0.14f - 0.11f * settings.motionSens);
            change.Draw(quad);
        }
        fx::PassScope pass(revealProgram, &revealHistory.Older(), hostBindings);
        pass.Texture(0, "changeTex", revealChange);
        pass.Texture(2, "histTex", revealHistory.Newest());
        pass.Uniform("texel", 1.0f / static_cast<float>(stabWidth), 1.0f / static_cast<float>(stabHeight));
        pass.Uniform("decay", static_cast<float>(clock.PerFrame(decayBase)));
        pass.Uniform("warm", revealHistory.WarmUpFramesLeft() < 1 && stabHistory.WarmUpFramesLeft() < 1 ? 1.0f : 0.0f);
        pass.Draw(quad);
        revealHistory.Advance();
    }
    return stabHistory.Newest().Texture();
}
