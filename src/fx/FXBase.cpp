#include "fx/FXBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fx/Compose.h"
#include "fx/FrameworkRules.h"
#include "gl/Log.h"

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace {

// Nearest integer with halves away from zero, as every size rule of the framework rounds.
int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

FXBase::FXBase() : paramRows(fx::GatherParamRows(stages)) {
    // The timer's stage indices are the stages' places in the frame's list.
    for (const fx::Stage* stage : stages) {
        passTimer.AddStage(stage->Name(), stage->TimerLabel());
    }
}
FXBase::~FXBase() = default;

std::uint32_t FXBase::ProgramVariant() const {
    // The same tests, on the same float values of the frame's snapshot, as the main wrapper makes.
    fx::FrameSettings values;
    fx::ReadFrameworkParams(frameworkParams, values);
    const bool inertiaOn = config.genericInertia && fx::InertiaOn(values.inertia);
    const bool studioOn = config.make3D && fx::StudioOn(values.studio);
    const bool revealOn = config.motionReveal && fx::RevealOn(values.motionMode, values.motion);
    return (inertiaOn ? 1u : 0u) | (studioOn ? 2u : 0u) | (revealOn ? 4u : 0u) | (EffectVariant() & 0xFFFFFFu) << 3;
}

// Unpacks the layout ProgramVariant packs, so the two must change together. Key 21 defines inertia
// 1, studio 0 and reveal 1, and hands 21 >> 3 = 2 to the effect.
std::string FXBase::VariantDefines(std::uint32_t key) const {
    auto define = [](const char* name, bool on) { return std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    return "#define FX_VARIANT 1\n" + define("FX_ON_INERTIA", (key & 1u) != 0) + define("FX_ON_STUDIO", (key & 2u) != 0) +
           define("FX_ON_REVEAL", (key & 4u) != 0) + EffectVariantDefines(key >> 3);
}

fx::FrameSettings FXBase::ReadSettings(int viewportWidth, int viewportHeight) const {
    fx::FrameSettings frame;
    frame.config = config;
    frame.config.brandOverlay = brandOverlay;
    fx::ReadFrameworkParams(frameworkParams, frame);
    frame.maskMode = frame.scope < 0.5f ? 2.0f : frame.maskSource;
    frame.personScope = frame.scope >= 0.5f;
    frame.reveal = config.motionReveal && fx::RevealOn(frame.motionMode, frame.motion);
    frame.hasDelay = delayParam != nullptr;
    frame.delay = delayParam ? delayParam->FrameValue() : 0.0f;

    frame.viewportWidth = viewportWidth;
    frame.viewportHeight = viewportHeight;
    const float s = RenderScale(frame.renderScaleOption, static_cast<float>(viewportWidth),
                                static_cast<float>(viewportHeight));
    // Sized in double and limited before narrowing: no target may exceed what the context can hold.
    frame.renderScale = s;
    frame.renderWidth = std::clamp(RoundToInt(static_cast<double>(viewportWidth) * s), 16, maxTextureSize);
    frame.renderHeight = std::clamp(RoundToInt(static_cast<double>(viewportHeight) * s), 16, maxTextureSize);
    frame.largeOutput =
        config.genericInertia && static_cast<double>(frame.renderWidth) * frame.renderHeight > 4000000.0;
    return frame;
}

// A refused request is only logged: the caller gets no result and the effect carries on.
// EnableState and EnableHistory behave the same way.
void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    std::string error;
    if (!fx::EnablePreSettings(config.memory, scale, pixelBudget, fixedWidth, fixedHeight, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::EnableState(float scale, int iterations) {
    std::string error;
    if (!fx::EnableStateSettings(config.memory, scale, iterations, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::EnableHistory(int frames, float scale, float interval) {
    std::string error;
    if (!fx::EnableHistorySettings(config.memory, frames, scale, interval, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::ComposeEffect(const std::string& source, const fx::ComposeOptions& options) {
    config.autoMaterial = std::clamp(options.autoMaterial, 0, 9);
    const bool with3D = options.with3D;

    // An effect with its own motion sensitivity handles motion itself.
    const bool ownMotion = GetParam("Motion_Sens") != nullptr;
    config.motionReveal = !ownMotion;
    if (!ownMotion) {
        config.motionField = true;
    }
    config.genericInertia = options.genericInertia;

    fx::AddFrameworkParams(*this, paramRows.rows, ownMotion, with3D, options.maskPreset);
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        std::string shown = GetParamAt(i)->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        SetParamDisplayName(i, shown, false);
    }

    fx::MainTextFlags flags;
    flags.genericInertia = config.genericInertia;
    flags.make3D = with3D;
    config.make3D = with3D;
    flags.motionReveal = config.motionReveal;
    flags.brand = brandOverlay;
    // Caught here with a message that names both, rather than by a driver at GL initialisation.
    std::vector<std::string> names;
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        names.push_back(GetParamAt(i)->GetName());
    }
    std::vector<fx::LibraryText> texts = {{"the plugin's preamble", StandardPreamble()},
                                          {"the program variants' switches", VariantDefines(0)}};
    for (fx::LibraryText& text : fx::LibraryTexts(flags, config.memory.preEnabled, config.memory.stateEnabled)) {
        texts.push_back(std::move(text));
    }
    composeError = fx::ParameterCollision(names, texts);
    fx::ResolvedParams resolved = fx::ResolveFrameworkParams(*this, paramRows.rows, ownMotion, with3D);
    if (composeError.empty()) {
        composeError = resolved.error;
    }
    if (!composeError.empty()) {
        fxgl::LogMessage(composeError);
        return;
    }
    SetFragmentShader(fx::ComposeMainText(source, flags));
    if (config.memory.preEnabled) {
        preSource = fx::ComposePreText(source);
    }
    if (config.memory.stateEnabled) {
        stateSource = fx::ComposeStateText(source);
    }
    frameworkParams = std::move(resolved.params);
    delayParam = GetParam("Delay").get();
}

ffgl::FFUInt32 FXBase::InitGL(const ffgl::FFGLViewportStruct* viewport) {
    // Refused at composition, where the reason was logged: there is no program to build.
    if (!composeError.empty()) {
        return FF_FAIL;
    }
    return Effect::InitGL(viewport);
}

ffgl::FFUInt32 FXBase::Init() {
    // Asked once: the instance lives in one context, whose limit does not change.
    GLint limit = 0;
    // If the query fails, limit stays 0; the floor of 16 then keeps the clamps on target sizes
    // valid, since std::clamp needs its lower bound not to exceed the upper.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    maxTextureSize = std::max(16, limit);
    const fx::StageSetup setup{config, GetVertexShaderText(), CreateFragmentText(stateSource),
                               CreateFragmentText(preSource)};
    // The first stage that fails ends initialisation; the stages after it are not initialised.
    for (fx::Stage* stage : stages) {
        if (!stage->Init(setup)) {
            return FF_FAIL;
        }
    }
    // Without it the samplers of missing facilities fall back to texture 0.
    if (emptyTexel.Create(1, 1, GL_RGBA8)) {
        emptyTexel.Clear();
    }
    return FF_SUCCESS;
}

void FXBase::Clean() {
    for (fx::Stage* stage : stages) {
        stage->Release();
    }
    emptyTexel.Release();
    perf.ReleaseQueries();
    passTimer.Release();
    // A zero size cannot match the next request, so EnsureFieldTargets resizes the stages' fields
    // again after a new Init.
    fieldWidth = fieldHeight = 0;
}

float FXBase::RenderScale(float option, float width, float height) {
    switch (static_cast<int>(std::lround(option))) {
        case 1:
            return 1.0f;
        case 2:
            return 0.75f;
        case 3:
            return 0.5f;
        default:
            break;
    }
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels > 1.0) {
        const double r = std::sqrt(8294400.0 / pixels);
        if (r < 0.92) {
            return static_cast<float>(r);
        }
    }
    return 1.0f;
}

// Gives the field the viewport's aspect ratio at the fixed width: 1920x1080 yields 0.5625 times
// kFieldWidth before limits. A zero side counts as 1, which avoids dividing by zero, and the inner
// maximum keeps the clamp's bounds in order under a tiny texture limit.
int FXBase::FieldHeightFor(std::uint32_t viewportWidth, std::uint32_t viewportHeight, int textureLimit) {
    const double height = std::max(1.0, static_cast<double>(viewportHeight)) * kFieldWidth /
                          std::max(1.0, static_cast<double>(viewportWidth));
    // Very tall viewports would ask for fields of millions of rows; beyond four times the width the
    // analysis gains nothing, and no field may exceed the context's texture size.
    const double limit = std::min(static_cast<double>(kMaxFieldHeight), static_cast<double>(textureLimit));
    return RoundToInt(std::clamp(height, 16.0, std::max(16.0, limit)));
}

bool FXBase::EnsureFieldTargets(int width, int height) {
    if (width == fieldWidth && height == fieldHeight && maskStage.TargetsReady()) {
        return true;
    }
    for (fx::Stage* stage : stages) {
        if (!stage->ResizeFields(width, height, config)) {
            return false;
        }
    }
    timing.RestartStep();
    fieldWidth = width;
    fieldHeight = height;
    return true;
}

void FXBase::RoutePicture(fx::FrameContext& frame) {
    // The later a stage runs, the nearer it is to the host: asked from the last one back to the
    // main stage, the first that can take the picture shows it (the debris layer before the blit).
    for (auto it = stages.rbegin(); it != stages.rend() && *it != &mainStage; ++it) {
        fx::Stage* stage = *it;
        if (!stage->Enabled(settings)) {
            continue;
        }
        if (const fxgl::RenderTarget* target = stage->PictureTarget(frame)) {
            frame.mainTarget = target;
            frame.mainPicture = target->Texture();
            frame.presenter = stage;
            return;
        }
    }
}

ffgl::FFUInt32 FXBase::Render(ffgl::ProcessOpenGLStruct* frame) {
    const ffgl::FFGLTextureStruct* host = InputOf(frame);
    if (!host) {
        return FF_FAIL;
    }
    const ffgl::FFGLViewportStruct& stored = GetViewport();
    if (!EnsureFieldTargets(kFieldWidth, FieldHeightFor(stored.width, stored.height, maxTextureSize))) {
        return FF_FAIL;
    }

    hostBindings.Record();
    settings = ReadSettings(hostBindings.viewport[2], hostBindings.viewport[3]);
    fx::ReadStageParams(stages, paramRows, frameworkParams);
    perf.BeginFrameAt(ClockSeconds());
    timing.BeginFrame(GetHostTime(), GetBarPhase());

    fx::FrameContext context(settings, timing, hostBindings, quad, *this);
    context.now = GetHostTime();
    // One beat clock per frame, the same in every pass.
    context.beatClock = BeatClock();
    context.hostTexture = host->Handle;
    context.hostTextureWidth = static_cast<int>(host->HardwareWidth);
    context.hostTextureHeight = static_cast<int>(host->HardwareHeight);
    // The stabilised copy spans the host texture's whole allocated extent, so maxUV stays the host's.
    context.maxU = static_cast<float>(host->Width) / static_cast<float>(host->HardwareWidth);
    context.maxV = static_cast<float>(host->Height) / static_cast<float>(host->HardwareHeight);
    context.fieldWidth = fieldWidth;
    context.fieldHeight = fieldHeight;
    context.fieldTexelX = 1.0f / static_cast<float>(fieldWidth);
    context.fieldTexelY = 1.0f / static_cast<float>(fieldHeight);
    context.emptyTexture = emptyTexel.Texture();
    context.input = host->Handle;

    RoutePicture(context);
    for (size_t i = 0; i < stages.size(); ++i) {
        fx::Stage* stage = stages[i];
        if (stage->Enabled(settings)) {
            passTimer.Begin(static_cast<int>(i));
            stage->Run(context);
            passTimer.End();
        } else {
            stage->Skip(context);
        }
    }
    passTimer.Collect();
    perf.EndFrameAt(ClockSeconds(), settings.viewportWidth, settings.viewportHeight, settings.renderScale);
    hostBindings.RestoreViewport();
    return FF_SUCCESS;
}
