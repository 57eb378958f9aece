// The mask field: where the subject is (crisp, softly and widely blurred) and the picture's luma,
// at the fixed field size, smoothed over time so keying noise does not flicker.
#include <algorithm>
#include <cmath>

#include "fx/FXBase.h"
#include "fx/Pass.h"

void FXBase::RenderMaskField(GLuint input, float maxU, float maxV, float maskMode, float lumaKey) {
    const float texelX = 1.0f / static_cast<float>(fieldWidth);
    const float texelY = 1.0f / static_cast<float>(fieldHeight);
    {
        fx::PassScope pass(maskProgram, &maskTarget);
        pass.Texture(0, "inputTexture", input);
        pass.Uniform("maxUV", maxU, maxV);
        pass.Uniform("fieldTexel", texelX, texelY);
        pass.Uniform("maskMode", maskMode);
        pass.Uniform("lumaKey", lumaKey);
        pass.Draw(quad);
    }
    {
        fx::PassScope pass(blurProgram, &blurTarget);
        pass.Texture(0, "src", maskTarget);
        pass.Uniform("dir", texelX, 0.0f);
        pass.Uniform("passIndex", 0.0f);
        pass.Draw(quad);
    }
    {
        fx::PassScope pass(blurProgram, &maskTarget);
        pass.Texture(0, "src", blurTarget);
        pass.Uniform("dir", 0.0f, texelY);
        pass.Uniform("passIndex", 1.0f);
        pass.Draw(quad);
    }

    // Moves a fixed share of the way per 1/60 s, so the smoothing does not depend on the frame rate.
    const float edgeSmooth = ParamValue("Edge_Smooth", 0.8f);
    const float amin = edgeSmooth > 0.001f
                           ? static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * frameDt))
                           : 1.0f;
    {
        fx::PassScope pass(fieldSmoothProgram, &fieldPair[fieldCurrent ^ 1]);
        pass.Texture(0, "curTex", maskTarget);
        pass.Texture(1, "prevTex", fieldPair[fieldCurrent]);
        pass.Uniform("amin", amin);
        pass.Uniform("warm", fieldWarm < 1 ? 1.0f : 0.0f);
        pass.Draw(quad);
    }
    fieldCurrent ^= 1;
    if (fieldWarm > 0) {
        --fieldWarm;
    }
}

void FXBase::UpdateFrameStep() {
    const double now = GetHostTime();
    if (lastPhysTime < 0.0 || lastPhysTime >= now) {
        frameDt = 1.0f / 60.0f;
    } else {
        frameDt = static_cast<float>(std::clamp(now - lastPhysTime, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastPhysTime = now;
}
