#include "alpha/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace alpha {

bool OutputStage::Ensure(int workWidth, int workHeight) {
    if (width == workWidth && height == workHeight && history.IsValid()) {
        return true;
    }
    Release();
    const unsigned w = static_cast<unsigned>(workWidth), h = static_cast<unsigned>(workHeight);
    // The guided filter's sums subtract squares of means: half floats lose the variance of soft edges.
    bool ok = history.Ensure(workWidth, workHeight, GL_RGBA16F, true) && grown[0].Create(w, h, GL_RGBA16F) &&
              grown[1].Create(w, h, GL_RGBA16F) && pack.Create(w, h, GL_RGBA32F, 2) &&
              boxTemp.Create(w, h, GL_RGBA32F, 2) && means.Create(w, h, GL_RGBA32F, 2) &&
              coeffs.Create(w, h, GL_RGBA32F) && coeffMeans.Create(w, h, GL_RGBA32F) && range.Create(w, h, GL_RGBA16F) && toned.Create(w, h, GL_RGBA16F) &&
              feathered[0].Create(w, h, GL_RGBA16F) && feathered[1].Create(w, h, GL_RGBA16F);
    if (!ok) {
        Release();
        return false;
    }
    width = workWidth;
    height = workHeight;
    return true;
}

void OutputStage::Release() {
    history.Release();
    for (fxgl::RenderTarget* target : {&grown[0], &grown[1], &pack, &boxTemp, &means, &coeffs, &coeffMeans, &range, &toned, &feathered[0],
                                     &feathered[1]}) {
        target->Release();
    }
    width = height = 0;
}

void OutputStage::Smooth(const AlphaFrame& frame, GLuint rawMatte, GLuint hold) {
    // Smooth 1 keeps 85 % of the history per 1/60 s where the matte barely changed.
    const float keep = 1.0f - RatePerSecond(1.0f - 0.85f * std::clamp(frame.settings->smooth, 0.0f, 1.0f), frame.dt);
    fxgl::ShaderProgram& program = frame[Program::Smooth];
    {
        fxgl::PassScope pass(program, &history.Older(), *frame.host);
        pass.Texture(0, "currentMatte", rawMatte);
        pass.Texture(1, "previousMatte", history.Newest());
        pass.Texture(2, "holdTex", hold ? hold : history.Newest().Texture());
        pass.Uniform("keep", keep);
        pass.Uniform("warm", history.WarmUniform());
        pass.Uniform("useHold", hold ? 1.0f : 0.0f);
        pass.Draw(*frame.quad);
    }
    history.Advance();
}

void OutputStage::Directional(const AlphaFrame& frame, Program program, const char* sampler, GLuint source,
                              const fxgl::RenderTarget& target, float dx, float dy, int radius, float grow,
                              GLuint source2) {
    fxgl::PassScope pass(frame[program], &target, *frame.host);
    pass.Texture(0, sampler, source);
    if (program == Program::BoxMean) {
        pass.Texture(1, "source2", source2 ? source2 : source);
    }
    pass.Uniform("texelStep", dx / static_cast<float>(width), dy / static_cast<float>(height));
    pass.UniformInt("radius", radius);
    pass.Uniform("grow", grow);
    pass.Draw(*frame.quad);
}

void OutputStage::BindGuide(fxgl::PassScope& pass, const AlphaFrame& frame, const Guide& guide) {
    pass.Texture(4, "plateTex", guide.plate ? guide.plate : frame.input);
    pass.Texture(5, "gainTex", guide.gain ? guide.gain : frame.input);
    pass.UniformInt("guideMode", guide.plate && guide.gain ? guide.mode : guide.mode == 2 ? 2 : 0);
    pass.Uniform("keyTurn", frame.settings->KeyTurn());
    pass.Uniform("lightComp", std::clamp(frame.settings->lightComp, 0.0f, 1.0f));
    pass.Uniform("shadow", std::clamp(frame.settings->shadow, 0.0f, 1.0f));
}

void OutputStage::Draw(const AlphaFrame& frame, const Guide& guide) {
    const AlphaSettings& s = *frame.settings;
    const GLuint matte = history.Newest().Texture();
    {
        fxgl::PassScope pass(frame[Program::MatteRange], &range, *frame.host);
        pass.Texture(0, "matteTex", matte);
        pass.Uniform("texel", 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
        pass.Draw(*frame.quad);
    }
    {
        fxgl::PassScope pass(frame[Program::GuidePack], &pack, *frame.host);
        BindInput(pass, frame);
        pass.Texture(1, "matteTex", matte);
        BindGuide(pass, frame, guide);
        pass.Draw(*frame.quad);
    }
    Directional(frame, Program::BoxMean, "source", pack.Texture(0), boxTemp, 1.0f, 0.0f, kGuideRadius, 0.0f, pack.Texture(1));
    Directional(frame, Program::BoxMean, "source", boxTemp.Texture(0), means, 0.0f, 1.0f, kGuideRadius, 0.0f,
                boxTemp.Texture(1));
    {
        fxgl::PassScope pass(frame[Program::GuideCoeffs], &coeffs, *frame.host);
        pass.Texture(0, "meansTex", means.Texture(0));
        pass.Texture(1, "productsTex", means.Texture(1));
        pass.Uniform("eps", kGuideEps);
        pass.Draw(*frame.quad);
    }
    Directional(frame, Program::BoxMean, "source", coeffs.Texture(), boxTemp, 1.0f, 0.0f, kGuideRadius);
    Directional(frame, Program::BoxMean, "source", boxTemp.Texture(), coeffMeans, 0.0f, 1.0f, kGuideRadius);

    const float refine = std::clamp(s.refine, 0.0f, 1.0f);
    const float softness = std::clamp(s.softness, 0.0f, 1.0f);
    const float grow = std::clamp(s.grow, -1.0f, 1.0f);
    const int growRadius = static_cast<int>(std::lround(std::fabs(grow) * kMaxReach));
    const int featherRadius = static_cast<int>(std::lround(std::clamp(s.feather, 0.0f, 1.0f) * kMaxReach));
    // Grow, shrink and feather work on the refined matte at the working size: refined after them,
    // the guide would pull a grown edge back onto the picture's.
    GLuint shaped = 0;
    if (growRadius > 0 || featherRadius > 0) {
        {
            fxgl::PassScope pass(frame[Program::Tone], &toned, *frame.host);
            BindInput(pass, frame);
            pass.Texture(1, "coeffTex", coeffMeans);
            pass.Texture(2, "matteTex", matte);
            pass.Texture(3, "rangeTex", range);
            BindGuide(pass, frame, guide);
            pass.Uniform("refine", refine);
            pass.Uniform("threshold", s.threshold);
            pass.Uniform("softness", softness);
            pass.Draw(*frame.quad);
        }
        shaped = toned.Texture();
        if (growRadius > 0) {
            Directional(frame, Program::Grow, "matteTex", shaped, grown[0], 1.0f, 0.0f, growRadius, grow);
            Directional(frame, Program::Grow, "matteTex", grown[0].Texture(), grown[1], 0.0f, 1.0f, growRadius, grow);
            shaped = grown[1].Texture();
        }
    }
    if (featherRadius > 0) {
        // Outward: grown by the radius first, so the blur's ramp starts at the person's edge, not inside it.
        Directional(frame, Program::Grow, "matteTex", shaped, feathered[0], 1.0f, 0.0f, featherRadius, 1.0f);
        Directional(frame, Program::Grow, "matteTex", feathered[0].Texture(), feathered[1], 0.0f, 1.0f, featherRadius, 1.0f);
        Directional(frame, Program::Blur, "matteTex", feathered[1].Texture(), feathered[0], 1.0f, 0.0f, featherRadius);
        Directional(frame, Program::Blur, "matteTex", feathered[0].Texture(), feathered[1], 0.0f, 1.0f, featherRadius);
    }

    frame.host->RestoreViewport();
    fxgl::PassScope pass(frame[Program::Output], nullptr, *frame.host);
    BindInput(pass, frame);
    pass.Texture(1, "coeffTex", coeffMeans);
    pass.Texture(2, "matteTex", matte);
    pass.Texture(3, "featherTex", feathered[1]);
    pass.Texture(6, "rangeTex", range);
    pass.Texture(7, "shapedTex", growRadius > 0 ? shaped : matte);
    BindGuide(pass, frame, guide);
    pass.Uniform("refine", refine);
    pass.Uniform("threshold", s.threshold);
    pass.Uniform("softness", softness);
    pass.Uniform("shaped", growRadius > 0 ? 1.0f : 0.0f);
    pass.Uniform("feather", featherRadius > 0 ? 1.0f : 0.0f);
    pass.Uniform("invert", s.invert ? 1.0f : 0.0f);
    pass.Uniform("despill", guide.mode == 2 ? std::clamp(s.despill, 0.0f, 1.0f) : 0.0f);
    pass.UniformInt("view", static_cast<int>(s.view));
    pass.Draw(*frame.quad);
}

}  // namespace alpha
