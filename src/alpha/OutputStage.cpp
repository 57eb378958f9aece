#include "alpha/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace alpha {

void OutputStage::GuideSize(int workWidth, int workHeight, int* guideWidth, int* guideHeight) {
    const int longSide = std::max(workWidth, workHeight);
    const int divisor = longSide > kMaxGuideSide ? 2 : 1;
    *guideWidth = std::max(1, (workWidth + divisor - 1) / divisor);
    *guideHeight = std::max(1, (workHeight + divisor - 1) / divisor);
}

bool OutputStage::Ensure(int workWidth, int workHeight) {
    if (width == workWidth && height == workHeight && history.IsValid()) {
        return true;
    }
    Release();
    const unsigned w = static_cast<unsigned>(workWidth), h = static_cast<unsigned>(workHeight);
    // Mattes in 8 bits, which a software rasteriser filters much faster than floats. The guided
    // filter's sums subtract squares of means and need floats; its coefficients are smooth, so they
    // are worked at most 320 pixels on the long side.
    GuideSize(workWidth, workHeight, &guideWidth, &guideHeight);
    const unsigned gw = static_cast<unsigned>(guideWidth), gh = static_cast<unsigned>(guideHeight);
    bool ok = history.Ensure(workWidth, workHeight, GL_RGBA8, true) && grown[0].Create(w, h, GL_RGBA8) &&
              grown[1].Create(w, h, GL_RGBA8) && range.Create(w, h, GL_RGBA8) && toned.Create(w, h, GL_RGBA8) &&
              feathered[0].Create(w, h, GL_RGBA8) && feathered[1].Create(w, h, GL_RGBA8) &&
              pack.Create(gw, gh, GL_RGBA32F, 2) && boxTemp.Create(gw, gh, GL_RGBA32F, 2) &&
              means.Create(gw, gh, GL_RGBA32F, 2) && coeffs.Create(gw, gh, GL_RGBA32F) &&
              coeffMeans.Create(gw, gh, GL_RGBA32F);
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
    for (fxgl::RenderTarget* target : {&grown[0], &grown[1], &pack, &boxTemp, &means, &coeffs, &coeffMeans, &range,
                                       &toned, &feathered[0], &feathered[1]}) {
        target->Release();
    }
    width = height = guideWidth = guideHeight = 0;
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
                              const fxgl::RenderTarget& target, int dx, int dy, int radius, float grow,
                              GLuint source2) {
    fxgl::PassScope pass(frame[program], &target, *frame.host);
    pass.Texture(0, sampler, source);
    if (program == Program::BoxMean) {
        pass.Texture(1, "source2", source2 ? source2 : source);
    }
    glProgramUniform2i(frame[program].GetProgram(), frame[program].Location("direction"), static_cast<GLint>(dx),
                       static_cast<GLint>(dy));
    pass.UniformInt("radius", radius);
    pass.Uniform("grow", grow);
    pass.Draw(*frame.quad);
}

void OutputStage::BindGuide(fxgl::PassScope& pass, const AlphaFrame& frame, const Guide& guide) {
    pass.Texture(4, "plateTex", guide.plate ? guide.plate : frame.input);
    pass.Texture(5, "gainTex", guide.gain ? guide.gain : frame.input);
    const float turn = frame.settings->KeyTurn();
    pass.Uniform("keyTurn", std::cos(turn), std::sin(turn));
    pass.Uniform("lightComp", std::clamp(frame.settings->lightComp, 0.0f, 1.0f));
    pass.Uniform("shadow", std::clamp(frame.settings->shadow, 0.0f, 1.0f));
}

void OutputStage::Draw(const AlphaFrame& frame, const Guide& guide) {
    const AlphaSettings& s = *frame.settings;
    const GLuint matte = history.Newest().Texture();
    // The plate's foreground needs the plate; without it the guide is brightness alone.
    const int guideMode = guide.mode == 1 && !(guide.plate && guide.gain) ? 0 : guide.mode;
    {
        fxgl::PassScope pass(frame[Program::MatteRange], &range, *frame.host);
        pass.Texture(0, "matteTex", matte);
        pass.Draw(*frame.quad);
    }
    {
        fxgl::PassScope pass(frame[GuidedProgram(Program::GuidePack, guideMode)], &pack, *frame.host);
        BindInput(pass, frame);
        pass.Texture(1, "matteTex", matte);
        BindGuide(pass, frame, guide);
        pass.Draw(*frame.quad);
    }
    // The box keeps its reach in working pixels whatever the guide's size.
    const int radius = std::max(1, kGuideRadius * guideWidth / std::max(width, 1));
    Directional(frame, Program::BoxMean, "source", pack.Texture(0), boxTemp, 1, 0, radius, 0.0f, pack.Texture(1));
    Directional(frame, Program::BoxMean, "source", boxTemp.Texture(0), means, 0, 1, radius, 0.0f, boxTemp.Texture(1));
    {
        fxgl::PassScope pass(frame[Program::GuideCoeffs], &coeffs, *frame.host);
        pass.Texture(0, "meansTex", means.Texture(0));
        pass.Texture(1, "productsTex", means.Texture(1));
        pass.Uniform("eps", kGuideEps);
        pass.Draw(*frame.quad);
    }
    Directional(frame, Program::BoxMean, "source", coeffs.Texture(), boxTemp, 1, 0, radius);
    Directional(frame, Program::BoxMean, "source", boxTemp.Texture(), coeffMeans, 0, 1, radius);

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
            fxgl::PassScope pass(frame[GuidedProgram(Program::Tone, guideMode)], &toned, *frame.host);
            BindInput(pass, frame);
            pass.Texture(1, "coeffTex", coeffMeans);
            pass.Texture(3, "rangeTex", range);
            BindGuide(pass, frame, guide);
            pass.Uniform("refine", refine);
            pass.Uniform("threshold", s.threshold);
            pass.Uniform("softness", softness);
            pass.Draw(*frame.quad);
        }
        shaped = toned.Texture();
        if (growRadius > 0) {
            Directional(frame, Program::Grow, "matteTex", shaped, grown[0], 1, 0, growRadius, grow);
            Directional(frame, Program::Grow, "matteTex", grown[0].Texture(), grown[1], 0, 1, growRadius, grow);
            shaped = grown[1].Texture();
        }
    }
    if (featherRadius > 0) {
        // Outward: grown by the radius first, so the blur's ramp starts at the person's edge, not inside it.
        Directional(frame, Program::Grow, "matteTex", shaped, feathered[0], 1, 0, featherRadius, 1.0f);
        Directional(frame, Program::Grow, "matteTex", feathered[0].Texture(), feathered[1], 0, 1, featherRadius, 1.0f);
        Directional(frame, Program::Blur, "matteTex", feathered[1].Texture(), feathered[0], 1, 0, featherRadius);
        Directional(frame, Program::Blur, "matteTex", feathered[0].Texture(), feathered[1], 0, 1, featherRadius);
    }

    OutputSwitches switches;
    switches.guideMode = guideMode;
    switches.shaped = growRadius > 0;
    switches.refined = refine > 0.0f;
    switches.feathered = featherRadius > 0;
    switches.despilled = guideMode == 2 && s.despill > 0.0f;
    switches.view = static_cast<int>(s.view);
    switches.texel = frame.host->viewport[2] == frame.inputWidth && frame.host->viewport[3] == frame.inputHeight;
    fxgl::ShaderProgram* variant = frame.programs->OutputVariant(switches);
    frame.host->RestoreViewport();
    const OutputSources sources{coeffMeans.Texture(), range.Texture(), feathered[1].Texture(),
                                growRadius > 0 ? shaped : matte};
    DrawOutput(frame, guide, variant ? *variant : frame[GuidedProgram(Program::Output, guideMode)], sources, switches);
}

void OutputStage::DrawOutput(const AlphaFrame& frame, const Guide& guide, fxgl::ShaderProgram& program,
                             const OutputSources& sources, const OutputSwitches& switches) {
    const AlphaSettings& s = *frame.settings;
    fxgl::PassScope pass(program, nullptr, *frame.host);
    BindInput(pass, frame);
    pass.Texture(1, "coeffTex", sources.coeffs);
    pass.Texture(3, "featherTex", sources.feather);
    pass.Texture(6, "rangeTex", sources.range);
    pass.Texture(7, "shapedTex", sources.shaped);
    BindGuide(pass, frame, guide);
    pass.Uniform("refine", std::clamp(s.refine, 0.0f, 1.0f));
    pass.Uniform("threshold", s.threshold);
    pass.Uniform("softness", std::clamp(s.softness, 0.0f, 1.0f));
    pass.Uniform("texel", switches.texel ? 1.0f : 0.0f);
    glProgramUniform2i(program.GetProgram(), program.Location("texelOrigin"), frame.host->viewport[0],
                       frame.host->viewport[1]);
    pass.Uniform("shaped", switches.shaped ? 1.0f : 0.0f);
    pass.Uniform("feather", switches.feathered ? 1.0f : 0.0f);
    pass.Uniform("invert", s.invert ? 1.0f : 0.0f);
    pass.Uniform("despill", switches.guideMode == 2 ? std::clamp(s.despill, 0.0f, 1.0f) : 0.0f);
    pass.UniformInt("view", switches.view);
    pass.Draw(*frame.quad);
}

}  // namespace alpha
