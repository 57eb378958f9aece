/*
 * Turns each camera frame into a matte by comparing it with a learned plate, then feeds that matte
 * back into the plate, all in GPU passes issued from Run. One call reduces the frame's gain to a
 * texel, makes the raw matte with it, updates the scene state, cleans and smooths the matte into
 * the output stage's history and last writes the next plate. Plate and scene are read from Newest
 * and written to Older until Advance, so the order of the passes matters. Ensure must have
 * succeeded before Run.
 */
#include "alpha/BackgroundModel.h"

#include <algorithm>

namespace alpha {

namespace {

// Whole-number division: a side of 480 gives 120, while a side of 3 would give 0 and is raised to
// 1, as a target needs at least one texel.
unsigned TermsSide(unsigned workSide) {
    return std::max(1u, workSide / static_cast<unsigned>(BackgroundModel::kTermsDivisor));
}

}  // namespace

bool BackgroundModel::Ensure(int workWidth, int workHeight) {
    // The plate answers for all the targets: a failed Ensure releases the whole set, so they exist
    // together or not at all.
    if (width == workWidth && height == workHeight && plate.IsValid()) {
        return true;
    }
    Release();
    const unsigned w = static_cast<unsigned>(workWidth), h = static_cast<unsigned>(workHeight);
    // The plate is float because it moves so slowly: at 0.004 a step even a difference of 1 is
    // about one 8-bit level, and smaller ones would round away. The matte has two textures, the
    // second being the change measure reduced in Run.
    bool ok = plate.Ensure(workWidth, workHeight, GL_RGBA32F, true) && scene.Ensure(1, 1, GL_RGBA32F, true) &&
              terms.Create(TermsSide(w), TermsSide(h), GL_RGBA32F) && matte.Create(w, h, GL_RGBA8, 2) &&
              rowMeans.Create(w, h, GL_RGBA8) &&
              gain.Create(1, 1, GL_RGBA32F) && change.Create(1, 1, GL_RGBA32F);
    // The share of the frame that changed is a mean too: every other texel across and down.
    ok = ok && termsReduction.Ensure(static_cast<int>(TermsSide(w)), static_cast<int>(TermsSide(h))) &&
         changeReduction.Ensure(workWidth, workHeight, 2);
    if (!ok) {
        Release();
        return false;
    }
    width = workWidth;
    height = workHeight;
    StartLearning();
    // StartLearning leaves this flag alone, so a Learn trigger over an existing plate keeps
    // HasPlate true; only new or released targets clear it.
    hasPlate = false;
    return true;
}

void BackgroundModel::Release() {
    plate.Release();
    scene.Release();
    for (fxgl::RenderTarget* target : {&terms, &matte, &rowMeans, &gain, &change}) {
        target->Release();
    }
    termsReduction.Release();
    changeReduction.Release();
    width = height = 0;
    hasPlate = false;
}

void BackgroundModel::Run(const AlphaFrame& frame, OutputStage& output) {
    const AlphaSettings& s = *frame.settings;
    const GLuint smoothed = output.HasHistory() ? output.SmoothedMatte().Texture() : 0;
    const float lightComp = std::clamp(s.lightComp, 0.0f, 1.0f);
    const int step = InputTexelStep(frame.inputWidth, frame.inputHeight, frame.workWidth, frame.workHeight);
    {
        fxgl::PassScope pass(frame[Program::BackgroundTerms], &terms, *frame.host);
        BindInput(pass, frame);
        pass.Texture(1, "plateTex", plate.Newest());
        // Without history the plate fills this unit and warm is 0; warm also stays 0 until a plate
        // was learned.
        pass.Texture(2, "prevMatte", smoothed ? smoothed : plate.Newest().Texture());
        pass.Uniform("warm", smoothed && hasPlate ? 1.0f : 0.0f);
        pass.Draw(*frame.quad);
    }
    termsReduction.Run(frame, terms.Texture(), gain, Reduction::Kind::Mean);
    {
        fxgl::PassScope pass(frame[step > 0 ? Program::BackgroundMatteTexel : Program::BackgroundMatte], &matte,
                             *frame.host);
        BindInput(pass, frame);
        if (step > 0) {
            pass.UniformInt("inputStep", step);
        }
        pass.Texture(1, "plateTex", plate.Newest());
        pass.Texture(2, "gainTex", gain);
        pass.Uniform("lightComp", lightComp);
        pass.Uniform("shadow", std::clamp(s.shadow, 0.0f, 1.0f));
        pass.Draw(*frame.quad);
    }
    // The scene pass means the change's last level itself: one pass (and one wait) fewer.
    int changeWidth = 1, changeHeight = 1;
    GLuint changed = changeReduction.RunToLastLevel(frame, matte.Texture(1), Reduction::Kind::Mean, &changeWidth,
                                                    &changeHeight);
    if (!changed) {
        changeReduction.Run(frame, matte.Texture(1), change, Reduction::Kind::Mean);
        changed = change.Texture();
        changeWidth = changeHeight = 1;
    }
    {
        fxgl::ShaderProgram& program = frame[Program::BackgroundScene];
        fxgl::PassScope pass(program, &scene.Older(), *frame.host);
        pass.Texture(0, "changeTex", changed);
        glProgramUniform2i(program.GetProgram(), program.Location("changeSize"), changeWidth, changeHeight);
        pass.Texture(1, "prevScene", scene.Newest());
        pass.Uniform("dt", frame.dt);
        // Both flags are tested because a Learn trigger can leave hasPlate true while learning
        // runs again.
        pass.Uniform("learnedBefore", hasPlate && !learning && lightComp > 0.0f ? 1.0f : 0.0f);
        pass.Draw(*frame.quad);
    }
    scene.Advance();
    {
        // The clean-up's 5 x 5 mean in two directions: ten lookups a texel instead of 25.
        fxgl::ShaderProgram& program = frame[Program::BoxMean];
        fxgl::PassScope pass(program, &rowMeans, *frame.host);
        pass.Texture(0, "source", matte);
        glProgramUniform2i(program.GetProgram(), program.Location("direction"), 1, 0);
        pass.UniformInt("radius", 2);
        pass.Draw(*frame.quad);
    }
    {
        fxgl::PassScope pass(frame[Program::BackgroundClean], &output.HistoryTarget(), *frame.host);
        pass.Texture(0, "rowMeans", rowMeans);
        output.BindSmoothing(pass, frame, scene.Newest().Texture());
        pass.Draw(*frame.quad);
    }
    output.Smoothed();
    // Tested before the learning step below, so the frame that completes the plate still restarts
    // the history, and the next frame is the first to build on it.
    if (!hasPlate) {
        // A matte against a plate still being learned is no history for the first real one.
        output.Restart();
    }

    float learnWeight = 0.0f;
    if (learning) {
        // Weights 1, 1/2, 1/3 and so on are those of a running mean: blended in this way, three
        // frames count a third each, and the first replaces whatever the plate held.
        learnWeight = 1.0f / static_cast<float>(learnedFrames + 1);
        ++learnedFrames;
        learnedSeconds += frame.dt;
        // At least a few frames, so a zero time step cannot end the learning at once.
        if (learnedSeconds >= std::clamp(s.learnTime, 0.0f, 60.0f) && learnedFrames >= 3) {
            learning = false;
            hasPlate = true;
        }
    }
    {
        fxgl::PassScope pass(frame[step > 0 ? Program::BackgroundPlateTexel : Program::BackgroundPlate],
                             &plate.Older(), *frame.host);
        BindInput(pass, frame);
        if (step > 0) {
            pass.UniformInt("inputStep", step);
        }
        pass.Texture(1, "plateTex", plate.Newest());
        pass.Texture(2, "matteTex", output.SmoothedMatte());
        pass.Texture(3, "gainTex", gain);
        pass.Texture(4, "sceneTex", scene.Newest());
        pass.Uniform("learnWeight", learnWeight);
        // The rates are shares per 1/60 s, fitted here to the frame's own time step: Adapt at 0.5
        // asks for 0.002 per 1/60 s.
        pass.Uniform("adaptRate", RatePerSecond(kAdaptRate60 * std::clamp(s.adapt, 0.0f, 1.0f), frame.dt));
        pass.Uniform("relearnRate", RatePerSecond(kRelearnRate60, frame.dt));
        pass.Uniform("lightComp", lightComp);
        pass.Draw(*frame.quad);
    }
    plate.Advance();
}

}  // namespace alpha
