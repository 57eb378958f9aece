/*
 * Builds the subject mask field in four passes: the mask shader on the input, a horizontal blur, a
 * vertical blur, and a blend with the previous frame's field. maskTarget and blurTarget hand the
 * picture back and forth within a frame, while maskHistory carries the result from one frame to
 * the next. Run needs the programs from Init and the targets from ResizeFields, and leaves its
 * result in frame.maskField.
 */
#include "fx/fields/MaskFieldStage.h"

#include <cmath>

#include "Shaders.h"

namespace fx {

bool MaskFieldStage::Init(const StageSetup& /*setup*/) {
    return maskProgram.Compile(kPassVS, kMaskFS) && blurProgram.Compile(kPassVS, kBlurFS) &&
           fieldSmoothProgram.Compile(kPassVS, kFieldSmoothFS);
}

bool MaskFieldStage::ResizeFields(int width, int height, const EffectConfig& /*config*/) {
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    maskHistory.Release();
    maskTarget.Release();
    blurTarget.Release();
    // The history is written before it is read.
    return maskTarget.Create(w, h, GL_RGBA16F) && blurTarget.Create(w, h, GL_RGBA16F) &&
           maskHistory.Ensure(width, height, GL_RGBA16F, false);
}

void MaskFieldStage::Release() {
    maskProgram.Release();
    blurProgram.Release();
    fieldSmoothProgram.Release();
    maskTarget.Release();
    blurTarget.Release();
    maskHistory.Release();
}

void MaskFieldStage::Run(FrameContext& frame) {
    const float texelX = frame.fieldTexelX;
    const float texelY = frame.fieldTexelY;
    {
        PassScope pass(maskProgram, &maskTarget, frame.host);
        pass.Texture(0, "inputTexture", frame.input);
        pass.Uniform("maxUV", frame.maxU, frame.maxV);
        pass.Uniform("fieldTexel", texelX, texelY);
        pass.Uniform("maskMode", frame.settings.maskMode);
        pass.Uniform("lumaKey", frame.settings.lumaKey);
        pass.Draw(frame.quad);
    }
    {
        PassScope pass(blurProgram, &blurTarget, frame.host);
        pass.Texture(0, "src", maskTarget);
        pass.Uniform("dir", texelX, 0.0f);
        pass.Uniform("passIndex", 0.0f);
        pass.Draw(frame.quad);
    }
    {
        // The vertical blur can draw back into maskTarget because the horizontal one has already
        // read it. Each blur needs a second target, as a pass must not sample the texture it draws
        // into.
        PassScope pass(blurProgram, &maskTarget, frame.host);
        pass.Texture(0, "src", blurTarget);
        pass.Uniform("dir", 0.0f, texelY);
        pass.Uniform("passIndex", 1.0f);
        pass.Draw(frame.quad);
    }

    // Moves a fixed share of the way per 1/60 s, so the smoothing does not depend on the frame rate.
    const float edgeSmooth = frame.settings.edgeSmooth;
    // With edgeSmooth 0.5 the base is 0.45: a step of 1/60 s gives 0.55 and a step of 1/30 s gives
    // 1 - 0.45 * 0.45 = 0.7975.
    const float amin = edgeSmooth > 0.001f
                           ? static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * frame.timing.smoothDt))
                           : 1.0f;
    {
        PassScope pass(fieldSmoothProgram, &maskHistory.Older(), frame.host);
        pass.Texture(0, "curTex", maskTarget);
        pass.Texture(1, "prevTex", maskHistory.Newest());
        pass.Uniform("amin", amin);
        pass.Uniform("warm", maskHistory.WarmUniform());
        pass.Draw(frame.quad);
    }
    // Makes the picture just drawn the newest, so it has to come before the texture is published.
    maskHistory.Advance();
    frame.maskField = maskHistory.Newest().Texture();
}

}  // namespace fx
