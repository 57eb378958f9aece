// The mask field: where the subject is (crisp, softly and widely blurred) and the picture's luma,
// at the fixed field size, smoothed over time so keying noise does not flicker.
#include <algorithm>
#include <cmath>

#include "fx/FXBase.h"

void FXBase::RenderMaskField(GLuint input, float maxU, float maxV) {
    const float texelX = 1.0f / static_cast<float>(fieldWidth);
    const float texelY = 1.0f / static_cast<float>(fieldHeight);
    {
        fx::PassScope pass(maskProgram, &maskTarget, hostBindings);
        pass.Texture(0, "inputTexture", input);
        pass.Uniform("maxUV", maxU, maxV);
        pass.Uniform("fieldTexel", texelX, texelY);
        pass.Uniform("maskMode", settings.maskMode);
        pass.Uniform("lumaKey", settings.lumaKey);
        pass.Draw(quad);
    }
    {
        fx::PassScope pass(blurProgram, &blurTarget, hostBindings);
        pass.Texture(0, "src", maskTarget);
        pass.Uniform("dir", texelX, 0.0f);
        pass.Uniform("passIndex", 0.0f);
        pass.Draw(quad);
    }
    {
        fx::PassScope pass(blurProgram, &maskTarget, hostBindings);
        pass.Texture(0, "src", blurTarget);
        pass.Uniform("dir", 0.0f, texelY);
        pass.Uniform("passIndex", 1.0f);
        pass.Draw(quad);
    }

    // Moves a fixed share of the way per 1/60 s, so the smoothing does not depend on the frame rate.
    const float edgeSmooth = settings.edgeSmooth;
    const float amin = edgeSmooth > 0.001f
                           ? static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * clock.frameDt))
                           : 1.0f;
    {
        fx::PassScope pass(fieldSmoothProgram, &maskHistory.Older(), hostBindings);
        pass.Texture(0, "curTex", maskTarget);
        pass.Texture(1, "prevTex", maskHistory.Newest());
        pass.Uniform("amin", amin);
        pass.Uniform("warm", maskHistory.WarmUniform());
        pass.Draw(quad);
    }
    maskHistory.Advance();
}

