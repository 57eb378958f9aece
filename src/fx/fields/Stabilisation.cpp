// The stabilised input (keyed edges smoothed over time) and the motion-reveal trail computed from two
// successive stabilised frames. Both run at the input's resolution, capped by the render size.
#include <algorithm>
#include <cmath>

#include "fx/FXBase.h"
#include "fx/Pass.h"
#include "Shaders.h"

double FXBase::PerFrame(double base) const { return std::pow(base, 60.0 * static_cast<double>(frameDt)); }

bool FXBase::EnsureStabTargets(int width, int height) {
    if (width == stabWidth && height == stabHeight && stabPair[0].IsValid() && stabPair[1].IsValid()) {
        return true;
    }
    for (auto& target : stabPair) {
        target.Release();
    }
    // Cleared so that the colour kept for nearly transparent texels is defined from the first frame.
    const bool created = stabPair[0].Create(static_cast<unsigned>(width), static_cast<unsigned>(height), GL_RGBA8) &&
                         stabPair[1].Create(static_cast<unsigned>(width), static_cast<unsigned>(height), GL_RGBA8);
    for (auto& target : revealPair) {
        target.Release();
    }
    stabWidth = width;
    stabHeight = height;
    stabWarm = 2;
    revealWarm = 2;
    if (!created) {
        return false;
    }
    stabPair[0].Clear();
    stabPair[1].Clear();
    return true;
}

bool FXBase::EnsureRevealTargets() {
    if (revealPair[0].IsValid() && revealPair[1].IsValid()) {
        return true;
    }
    for (auto& target : revealPair) {
        target.Release();
        if (!target.Create(static_cast<unsigned>(stabWidth), static_cast<unsigned>(stabHeight), GL_RGBA8)) {
            revealPair[0].Release();
            revealPair[1].Release();
            return false;
        }
        target.Clear();
    }
    revealWarm = 2;
    return true;
}

GLuint FXBase::RunStabStage(const ffgl::FFGLTextureStruct& host, float renderScale, int renderWidth,
                            int renderHeight) {
    const float edgeSmooth = ParamValue("Edge_Smooth", 0.8f);
    const double ce = PerFrame(0.9 * static_cast<double>(edgeSmooth));
    const bool reveal = motionReveal && ParamValue("Motion_Mode", 0.0f) > 0.5f && ParamValue("Motion", 1.0f) > 0.001f;
    const bool personScope = ParamValue("Scope", 1.0f) >= 0.5f;

    if (!((personScope && edgeSmooth > 0.001f) || reveal)) {
        stabActive = false;
        revealActive = false;
        return host.Handle;
    }
    if (!stabActive) {
        stabWarm = 2;
        revealWarm = 2;
    }
    if (reveal && !revealActive) {
        revealWarm = 2;
    }
    stabActive = true;
    revealActive = reveal;

    int width = std::max(1, static_cast<int>(host.HardwareWidth));
    int height = std::max(1, static_cast<int>(host.HardwareHeight));
    if (renderScale < 0.999f) {
        width = std::min(width, renderWidth);
        height = std::min(height, renderHeight);
    }
    if (!EnsureStabTargets(width, height)) {
        return host.Handle;
    }

    bool revealRuns = false;
    if (reveal) {
        if (!revealProgram.IsReady() && !revealBuildFailed && !revealProgram.Compile(kPassVS, kRevealFS)) {
            revealBuildFailed = true;
        }
        revealRuns = revealProgram.IsReady() && EnsureRevealTargets();
    }

    {
        fx::PassScope pass(stabProgram, &stabPair[stabCurrent ^ 1]);
        pass.Texture(0, "inputTexture", host.Handle);
        pass.Texture(1, "prevTex", stabPair[stabCurrent]);
        pass.Uniform("amin", static_cast<float>(1.0 - ce));
        pass.Uniform("warm", stabWarm < 1 ? 1.0f : 0.0f);
        pass.Draw(quad);
    }
    stabCurrent ^= 1;
    if (stabWarm > 0) {
        --stabWarm;
    }

    if (revealRuns) {
        const double decayBase = std::clamp(static_cast<double>(ParamValue("Motion_Decay", 0.92f)), 0.0, 0.999);
        fx::PassScope pass(revealProgram, &revealPair[revealCurrent ^ 1]);
        pass.Texture(0, "curTex", stabPair[stabCurrent]);
        pass.Texture(1, "prevTex", stabPair[stabCurrent ^ 1]);
        pass.Texture(2, "histTex", revealPair[revealCurrent]);
        pass.Uniform("texel", 1.0f / static_cast<float>(stabWidth), 1.0f / static_cast<float>(stabHeight));
        pass.Uniform("thr", 0.14f - 0.11f * ParamValue("Motion_Sens", 0.6f));
        pass.Uniform("decay", static_cast<float>(PerFrame(decayBase)));
        pass.Uniform("warm", revealWarm < 1 && stabWarm < 1 ? 1.0f : 0.0f);
        pass.Draw(quad);
        revealCurrent ^= 1;
        if (revealWarm > 0) {
            --revealWarm;
        }
    }
    return stabPair[stabCurrent].Texture();
}
