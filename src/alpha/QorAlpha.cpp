#include "alpha/QorAlpha.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "alpha/AlphaParams.h"

namespace alpha {

namespace {
// Far more build steps than both networks have; a network that fails stops asking sooner.
constexpr int kMaxInitSteps = 4096;

bool BuildsAtInit() {
    const char* value = std::getenv("FX_BUILD_AT_INIT");
    return value && std::string(value) == "1";
}
}  // namespace

QorAlpha::QorAlpha() {
    AddAlphaParams(*this);
    // The quick-start program copies the picture: what every frame shows until a mode can run.
    SetFragmentShader("void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n");
}

ffgl::FFUInt32 QorAlpha::Init() {
    // Without the network (a context that lacks what it needs), Person passes the picture through.
    person.Init();
    if (programs.Build()) {
        WarmUp();
    }
    if (BuildsAtInit()) {
        // An offline host that must show the matte from its first frame pays for every network
        // program here, once, instead of frames of pass-through while they build.
        for (net::Shape shape : {net::Shape::Square, net::Shape::Landscape}) {
            for (int step = 0; step < kMaxInitSteps && !person.Prepare(shape); ++step) {
            }
        }
    }
    learnWasPressed = false;
    lastMode = -1;
    return ffgl::FF_SUCCESS;
}

void QorAlpha::WarmUp() {
    // The host-state guard around the initialisation gives back every binding changed here.
    GLuint picture = 0;
    glGenTextures(1, &picture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture);
    const unsigned char texels[16] = {60, 180, 70, 255, 224, 172, 140, 255, 60, 180, 70, 255, 224, 172, 140, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    fxgl::RenderTarget target;
    if (target.Create(2, 2, GL_RGBA8)) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
        glViewport(0, 0, 2, 2);
        fxgl::HostBindings host;
        host.Record();
        AlphaSettings settings;
        settings.learnTime = 0.0f;
        AlphaFrame frame(host, quad, programs, settings);
        frame.input = picture;
        frame.inputWidth = frame.inputHeight = 2;
        frame.dt = 1.0f / 60.0f;
        WorkSize(2, 2, &frame.workWidth, &frame.workHeight);
        if (output.Ensure(frame.workWidth, frame.workHeight) && background.Ensure(frame.workWidth, frame.workHeight)) {
            for (int pass = 0; pass < 6; ++pass) {
                // Plain, then grown and feathered: Key, the brightness-only guide of Person (on the
                // key's matte), then Background once its plate is learned.
                settings.grow = settings.feather = pass % 2 == 1 ? 0.2f : 0.0f;
                if (pass < 4) {
                    ColourKey::Run(frame, output);
                    output.Draw(frame, OutputStage::Guide{pass < 2 ? 2 : 0, 0, 0});
                } else {
                    while (!background.HasPlate()) {
                        background.Run(frame, output);
                    }
                    background.Run(frame, output);
                    output.Draw(frame, OutputStage::Guide{1, background.Plate(), background.Gain()});
                }
            }
        }
        output.Release();
        background.Release();
    }
    target.Release();
    glDeleteTextures(1, &picture);
}

void QorAlpha::Clean() {
    programs.Release();
    output.Release();
    background.Release();
    person.Release();
}

// The values of the frame being drawn, taken once at its start, so a host thread that changes a
// parameter meanwhile cannot give one frame two settings.
AlphaSettings QorAlpha::ReadSettings() const {
    auto value = [this](int index) { return GetParamAt(static_cast<unsigned>(index))->FrameValue(); };
    auto option = [&value](int index, int count) {
        return std::clamp(static_cast<int>(std::lround(value(index))), 0, count - 1);
    };
    AlphaSettings s;
    s.mode = static_cast<Mode>(option(kParamMode, 3));
    s.view = static_cast<View>(option(kParamView, 3));
    s.model = static_cast<ModelChoice>(option(kParamModel, 3));
    s.regionX = value(kParamRegionX);
    s.regionY = value(kParamRegionY);
    s.regionSize = value(kParamRegionSize);
    s.follow = value(kParamFollow);
    s.learnPressed = value(kParamLearn) != 0.0f;
    s.learnTime = value(kParamLearnTime);
    s.adapt = value(kParamAdapt);
    s.lightComp = value(kParamLightComp);
    s.shadow = value(kParamShadow);
    s.keyColour = static_cast<KeyColour>(option(kParamKeyColour, 3));
    s.keyHue = value(kParamKeyHue);
    s.similarity = value(kParamSimilarity);
    s.keySoftness = value(kParamKeySoftness);
    s.despill = value(kParamDespill);
    s.refine = value(kParamRefine);
    s.smooth = value(kParamSmooth);
    s.grow = value(kParamGrow);
    s.feather = value(kParamFeather);
    s.threshold = value(kParamThreshold);
    s.softness = value(kParamSoftness);
    s.invert = value(kParamInvert) != 0.0f;
    return s;
}

ffgl::FFUInt32 QorAlpha::PassThrough(ffgl::ProcessOpenGLStruct* frame, const fxgl::HostBindings& host) {
    host.RestoreFramebuffers();
    host.RestoreViewport();
    return Effect::Render(frame);
}

ffgl::FFUInt32 QorAlpha::Render(ffgl::ProcessOpenGLStruct* frameRecord) {
    const ffgl::FFGLTextureStruct* input = InputOf(frameRecord);
    if (!input) {
        return ffgl::FF_FAIL;
    }
    fxgl::HostBindings host;
    host.Record();
    const AlphaSettings settings = ReadSettings();
    const bool learnPressed = settings.learnPressed && !learnWasPressed;
    learnWasPressed = settings.learnPressed;
    if (!programs.Ready()) {
        return PassThrough(frameRecord, host);
    }

    AlphaFrame frame(host, quad, programs, settings);
    frame.input = input->Handle;
    frame.inputWidth = static_cast<int>(input->Width);
    frame.inputHeight = static_cast<int>(input->Height);
    frame.maxU = static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth);
    frame.maxV = static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight);
    const float dt = GetDeltaTime();
    frame.dt = dt > 0.0f ? std::min(dt, 0.25f) : 0.0f;
    WorkSize(frame.inputWidth, frame.inputHeight, &frame.workWidth, &frame.workHeight);
    if (!output.Ensure(frame.workWidth, frame.workHeight)) {
        return PassThrough(frameRecord, host);
    }
    // Another mode's history would bleed into the first frames of this one.
    if (static_cast<int>(settings.mode) != lastMode) {
        output.Restart();
        lastMode = static_cast<int>(settings.mode);
    }

    OutputStage::Guide guide;
    switch (settings.mode) {
        case Mode::Person: {
            const net::Shape shape = PersonShape(settings.model, frame.inputWidth, frame.inputHeight);
            const GLuint previous = output.HasHistory() ? output.SmoothedMatte().Texture() : 0;
            if (!person.Prepare(shape) || !person.Ensure(frame.workWidth, frame.workHeight) ||
                !person.Run(frame, shape, previous, output)) {
                return PassThrough(frameRecord, host);
            }
            break;
        }
        case Mode::Background:
            if (!background.Ensure(frame.workWidth, frame.workHeight)) {
                return PassThrough(frameRecord, host);
            }
            if (learnPressed) {
                background.StartLearning();
            }
            background.Run(frame, output);
            // Before the first plate is learned there is nothing to tell the person from.
            if (!background.HasPlate()) {
                return PassThrough(frameRecord, host);
            }
            guide = {1, background.Plate(), background.Gain()};
            break;
        case Mode::Key:
            ColourKey::Run(frame, output);
            guide.mode = 2;
            break;
    }
    output.Draw(frame, guide);
    return ffgl::FF_SUCCESS;
}

}  // namespace alpha
