#include "fx/FXBase.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "debris/DebrisPresets.h"
#include "fx/Compose.h"
#include "fx/FrameworkRules.h"
#include "gl/Log.h"
#include "Shaders.h"

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace {

// Nearest integer with halves away from zero, as every size rule of the framework rounds.
int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

// The analysis fields' texel, as every pass that samples them receives it (fieldTexel).
constexpr float kFieldTexelX = 1.0f / static_cast<float>(FXBase::kFieldWidth);
float FieldTexelY(int fieldHeight) { return 1.0f / static_cast<float>(fieldHeight); }

}  // namespace

FXBase::FXBase() = default;
FXBase::~FXBase() = default;

void FXBase::ResolveParams() {
    auto find = [this](const char* name) -> const ffglqs::Param* { return GetParam(name).get(); };
    handles.maskSource = find("Mask_Source");
    handles.scope = find("Scope");
    handles.lumaKey = find("Luma_Key");
    handles.edgeSmooth = find("Edge_Smooth");
    handles.inertia = find("Inertia");
    handles.motionMode = find("Motion_Mode");
    handles.motion = find("Motion");
    handles.motionSens = find("Motion_Sens");
    handles.motionDecay = find("Motion_Decay");
    handles.renderScale = find("Render_Scale");
    handles.delay = find("Delay");
    handles.debris = find("Debris");
    handles.material = find("Material");
    handles.collide = find("Collide");
    handles.ground = find("Ground");
    handles.studio = find("Studio_3D");
}

std::uint32_t FXBase::ProgramVariant() const {
    if (!programVariants) {
        return kGeneralVariant;
    }
    // The same tests, on the same float values, as the main wrapper makes.
    auto value = [](const ffglqs::Param* param) { return param ? param->GetValue() : 0.0f; };
    const bool inertiaOn = genericInertia && fx::InertiaOn(value(handles.inertia));
    const bool studioOn = make3D && fx::StudioOn(value(handles.studio));
    const bool revealOn = motionReveal && fx::RevealOn(value(handles.motionMode), value(handles.motion));
    return (inertiaOn ? 1u : 0u) | (studioOn ? 2u : 0u) | (revealOn ? 4u : 0u) | (EffectVariant() & 0xFFFFFFu) << 3;
}

std::string FXBase::VariantDefines(std::uint32_t key) const {
    auto define = [](const char* name, bool on) { return std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    return "#define FX_VARIANT 1\n" + define("FX_ON_INERTIA", (key & 1u) != 0) + define("FX_ON_STUDIO", (key & 2u) != 0) +
           define("FX_ON_REVEAL", (key & 4u) != 0) + EffectVariantDefines(key >> 3);
}

fx::FrameSettings FXBase::ReadSettings() const {
    // The fallbacks of parameters an effect may leave out are the framework's own defaults.
    auto value = [](const ffglqs::Param* param, float fallback) { return param ? param->GetValue() : fallback; };
    fx::FrameSettings frame;
    const float scope = value(handles.scope, 1.0f);
    frame.maskMode = scope < 0.5f ? 2.0f : value(handles.maskSource, 0.0f);
    frame.personScope = scope >= 0.5f;
    frame.lumaKey = value(handles.lumaKey, 0.12f);
    frame.edgeSmooth = value(handles.edgeSmooth, 0.8f);
    frame.inertia = value(handles.inertia, 1.0f);
    frame.motionSens = value(handles.motionSens, 0.6f);
    frame.motionDecay = value(handles.motionDecay, 0.92f);
    frame.debris = value(handles.debris, 0.0f);
    frame.material = value(handles.material, 0.0f);
    frame.collide = value(handles.collide, 1.0f);
    frame.ground = value(handles.ground, 1.0f);
    frame.reveal = motionReveal && fx::RevealOn(value(handles.motionMode, 0.0f), value(handles.motion, 1.0f));
    return frame;
}

void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    std::string error;
    if (!fx::EnablePreSettings(memory.settings, scale, pixelBudget, fixedWidth, fixedHeight, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::EnableState(float scale, int iterations) {
    std::string error;
    if (!fx::EnableStateSettings(memory.settings, scale, iterations, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::EnableHistory(int frames, float scale, float interval) {
    std::string error;
    if (!fx::EnableHistorySettings(memory.settings, frames, scale, interval, &error)) {
        fxgl::LogMessage(error);
    }
}

void FXBase::AddFrameworkParams(bool withMotion, bool with3D, int maskPreset) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    if (withMotion) {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        // Below 1 so that trails always fade.
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    }
    if (with3D) {
        AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    }
    AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    std::vector<std::string> materials = {"None", "Auto"};
    materials.insert(materials.end(), std::begin(fx::kDebrisMaterialNames), std::end(fx::kDebrisMaterialNames));
    AddParam(ParamOption::Create("Material", materials, 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, maskPreset == 2 ? 0u : 1u));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QorAlpha)", "Luma Key"}, maskPreset == 1 ? 1u : 0u));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
}

void FXBase::ComposeEffect(const std::string& source, const fx::ComposeOptions& options) {
    autoMaterial = std::clamp(options.autoMaterial, 0, 9);
    const bool with3D = options.with3D;

    // An effect with its own motion sensitivity handles motion itself.
    const bool ownMotion = GetParam("Motion_Sens") != nullptr;
    motionReveal = !ownMotion;
    if (!ownMotion) {
        motionEnabled = true;
    }
    genericInertia = options.genericInertia;

    AddFrameworkParams(!ownMotion, with3D, options.maskPreset);
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        std::string shown = GetParamAt(i)->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        SetParamDisplayName(i, shown, false);
    }

    fx::MainTextFlags flags;
    flags.genericInertia = genericInertia;
    flags.make3D = with3D;
    make3D = with3D;
    flags.motionReveal = motionReveal;
    flags.brand = brandOverlay;
    SetFragmentShader(fx::ComposeMainText(source, flags));
    if (memory.settings.preEnabled) {
        preSource = fx::ComposePreText(source);
    }
    if (memory.settings.stateEnabled) {
        stateSource = fx::ComposeStateText(source);
    }
    ResolveParams();
}

ffgl::FFUInt32 FXBase::Init() {
    // Asked once: the instance lives in one context, whose limit does not change.
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    maxTextureSize = std::max(16, limit);
    if (!maskProgram.Compile(kPassVS, kMaskFS) || !blurProgram.Compile(kPassVS, kBlurFS) ||
        (motionEnabled && !motionProgram.Compile(kPassVS, kMotionFS))) {
        return FF_FAIL;
    }
    // Memory, pre-pass and echo copy programs, for the facilities the effect enabled.
    if (!memory.CompilePrograms(GetVertexShaderText(), CreateFragmentText(stateSource),
                                CreateFragmentText(preSource))) {
        return FF_FAIL;
    }
    if (!physProgram.Compile(kPassVS, kPhysFS) || !flowWindow.Compile() || !stabProgram.Compile(kPassVS, kStabFS) ||
        !fieldSmoothProgram.Compile(kPassVS, kFieldSmoothFS) ||
        (genericInertia && !inertiaProgram.Compile(kPassVS, kInertiaFS))) {
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

void FXBase::Clean() {
    for (fxgl::ShaderProgram* program : {&maskProgram, &blurProgram, &motionProgram, &physProgram, &stabProgram,
                                         &fieldSmoothProgram, &inertiaProgram, &revealProgram, &revealChangeProgram,
                                         &blitProgram}) {
        program->Release();
    }

    maskTarget.Release();
    blurTarget.Release();
    inertiaTarget.Release();
    revealChange.Release();
    flowWindow.Release();
    for (fxgl::PingPong* history : {&maskHistory, &motionHistory, &physHistory, &stabHistory, &revealHistory}) {
        history->Release();
    }
    fxgl::ReleaseSharedTarget(scaledOutput);
    debris.Release();
    perf.ReleaseQueries();
    passTimer.Release();
    memory.Clean();

    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    scaledWidth = scaledHeight = 0;
    stabActive = revealActive = false;
    revealBuildFailed = blitBuildFailed = false;
}

float FXBase::RenderScale(float width, float height) const {
    if (const ffglqs::Param* param = handles.renderScale) {
        switch (static_cast<int>(std::lround(param->GetValue()))) {
            case 1:
                return 1.0f;
            case 2:
                return 0.75f;
            case 3:
                return 0.5f;
            default:
                break;
        }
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

int FXBase::FieldHeightFor(std::uint32_t viewportWidth, std::uint32_t viewportHeight, int textureLimit) {
    const double height = std::max(1.0, static_cast<double>(viewportHeight)) * kFieldWidth /
                          std::max(1.0, static_cast<double>(viewportWidth));
    // Very tall viewports would ask for fields of millions of rows; beyond four times the width the
    // analysis gains nothing, and no field may exceed the context's texture size.
    const double limit = std::min(static_cast<double>(kMaxFieldHeight), static_cast<double>(textureLimit));
    return RoundToInt(std::clamp(height, 16.0, std::max(16.0, limit)));
}

bool FXBase::EnsureFieldTargets(int width, int height) {
    if (width == fieldWidth && height == fieldHeight && maskTarget.IsValid() && blurTarget.IsValid()) {
        return true;
    }
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    auto recreate = [w, h](fxgl::RenderTarget& target) {
        target.Release();
        return target.Create(w, h, GL_RGBA16F);
    };
    // Every history starts over at a new size; the mask history is written before it is read.
    for (fxgl::PingPong* history : {&maskHistory, &motionHistory, &physHistory}) {
        history->Release();
    }
    if (!recreate(maskTarget) || !recreate(blurTarget) || !maskHistory.Ensure(width, height, GL_RGBA16F, false)) {
        return false;
    }
    if (motionEnabled && !motionHistory.Ensure(width, height, GL_RGBA16F, true)) {
        return false;
    }
    if (!physHistory.Ensure(width, height, GL_RGBA16F, true, 2) || !flowWindow.Ensure(width, height) ||
        (genericInertia && !recreate(inertiaTarget))) {
        return false;
    }
    clock.RestartStep();
    fieldWidth = width;
    fieldHeight = height;
    return true;
}

bool FXBase::EnsureBlitProgram() {
    if (blitProgram.IsReady()) {
        return true;
    }
    if (blitBuildFailed) {
        return false;
    }
    if (!blitProgram.Compile(kPassVS, kBlitFS)) {
        blitBuildFailed = true;
        return false;
    }
    return true;
}

void FXBase::DrawMain(GLuint input, float maxU, float maxV, bool largeOutput) {
    fx::PassScope pass(shader, nullptr, hostBindings);
    pass.Texture(fxgl::units::kInputTexture, "inputTexture", input);
    pass.Uniform("maxUV", maxU, maxV);
    pass.Uniform("fieldTexel", kFieldTexelX, FieldTexelY(fieldHeight));
    pass.Texture(fxgl::units::kMaskField, "maskField", maskHistory.Newest());
    pass.Uniform("beatClock", BeatClock());
    if (motionEnabled) {
        pass.Texture(fxgl::units::kMotionField, "motionField", motionHistory.Newest());
    }
    pass.Texture(fxgl::units::kPhysField, "physField", physHistory.Newest(), 0);
    if (largeOutput) {
        pass.Texture(fxgl::units::kInertiaField, "inertiaField", inertiaTarget);
    }
    if (motionReveal && revealHistory.IsValid()) {
        pass.Texture(fxgl::units::kRevealField, "revealField", revealHistory.Newest());
    }
    if (genericInertia) {
        pass.Uniform("fxInertiaPre", largeOutput ? 1.0f : 0.0f);
    }
    memory.BindMain(pass, shader, GetHostTime());
    if (brandOverlay) {
        BrandUniforms(shader.GetProgram());
    }
    pass.Draw(quad);
    if (brandOverlay) {
        AfterBrand();
    }
}

fx::MemoryFrame FXBase::MemoryInputs(GLuint input, float maxU, float maxV, int renderWidth, int renderHeight) const {
    fx::MemoryFrame f;
    f.input = input;
    f.maxU = maxU;
    f.maxV = maxV;
    f.maskField = maskHistory.Newest().Texture();
    f.fieldTexelX = kFieldTexelX;
    f.fieldTexelY = FieldTexelY(fieldHeight);
    f.motionField = motionEnabled ? motionHistory.Newest().Texture() : 0u;
    f.physField = physHistory.Newest().Texture(0);
    f.host = hostBindings;
    f.renderWidth = renderWidth;
    f.renderHeight = renderHeight;
    f.now = GetHostTime();
    f.hasDelay = handles.delay != nullptr;
    f.delay = handles.delay ? handles.delay->GetValue() : 0.0f;
    return f;
}

ffgl::FFUInt32 FXBase::Render(ffgl::ProcessOpenGLStruct* frame) {
    const ffgl::FFGLTextureStruct* host = InputOf(frame);
    if (!host) {
        return FF_FAIL;
    }
    const ffgl::FFGLViewportStruct& stored = GetViewport();
    const GLint textureLimit = maxTextureSize;
    if (!EnsureFieldTargets(kFieldWidth, FieldHeightFor(stored.width, stored.height, textureLimit))) {
        return FF_FAIL;
    }

    settings = ReadSettings();
    hostBindings.Record();
    const int vw = hostBindings.viewport[2];
    const int vh = hostBindings.viewport[3];
    perf.BeginFrameAt(ClockSeconds());

    const float s = RenderScale(static_cast<float>(vw), static_cast<float>(vh));
    // Sized in double and limited before narrowing: no target may exceed what the context can hold.
    const int sw = std::clamp(RoundToInt(static_cast<double>(vw) * s), 16, static_cast<int>(textureLimit));
    const int sh = std::clamp(RoundToInt(static_cast<double>(vh) * s), 16, static_cast<int>(textureLimit));
    const bool largeOutput = genericInertia && static_cast<double>(sw) * sh > 4000000.0;

    // The stabilised copy spans the host texture's whole allocated extent, so maxUV stays the host's.
    const float maxU = static_cast<float>(host->Width) / static_cast<float>(host->HardwareWidth);
    const float maxV = static_cast<float>(host->Height) / static_cast<float>(host->HardwareHeight);

    // Frame-step order: the stabilisation, mask and motion passes smooth with the previous frame's
    // step, the physics integrates over this frame's, so the step is updated between them. Moving
    // the update changes every smoothed field.
    passTimer.Begin(fx::kStageStab);
    const GLuint input = RunStabStage(*host, s, sw, sh);

    passTimer.Begin(fx::kStageFields);
    RenderMaskField(input, maxU, maxV);
    if (motionEnabled) {
        RenderMotionField(input, maxU, maxV);
    }
    clock.Step(GetHostTime());
    RenderPhysics();
    if (largeOutput && settings.inertia > 0.0f && inertiaTarget.IsValid()) {
        RenderInertia(vw, vh);
    }
    hostBindings.RestoreViewport();

    passTimer.Begin(fx::kStageHist);
    fx::MemoryFrame memoryFrame = MemoryInputs(input, maxU, maxV, sw, sh);
    memory.RunHistory(memoryFrame, quad);

    // One beat clock per frame, the same in every pass.
    const float phase = GetBarPhase();
    clock.AdvanceBar(phase);
    memoryFrame.beatClock = BeatClock();

    passTimer.Begin(fx::kStagePre);
    memory.RunPre(memoryFrame, *this, quad);
    passTimer.Begin(fx::kStageState);
    memory.RunState(memoryFrame, *this, quad);

    passTimer.Begin(fx::kStageMain);
    const int debrisRow = fx::DebrisMaterialRow(settings.material, autoMaterial);
    const bool debrisOn = fx::DebrisWanted(settings.material, settings.debris) && debris.Prepare(sw, sh, debrisRow);
    const bool scaled =
        !debrisOn && s < 0.999f && EnsureBlitProgram() && fxgl::AcquireSharedTarget(scaledOutput, sw, sh);
    if (debrisOn || scaled) {
        if (scaled) {
            scaledWidth = sw;
            scaledHeight = sh;
        }
        const fxgl::RenderTarget& offscreen = debrisOn ? debris.EffectTarget() : scaledOutput->target;
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen.Framebuffer());
        glViewport(0, 0, sw, sh);
        const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, transparent);
        shader.Set("resolution", static_cast<float>(sw), static_cast<float>(sh));
        DrawMain(input, maxU, maxV, largeOutput);
        hostBindings.RestoreFramebuffers();
    } else {
        hostBindings.RestoreViewport();
        DrawMain(input, maxU, maxV, largeOutput);
    }

    passTimer.Begin(fx::kStageBlit);
    if (scaled) {
        hostBindings.RestoreViewport();
        fx::PassScope blit(blitProgram, nullptr, hostBindings);
        blit.Texture(0, "src", scaledOutput->target);
        blit.Draw(quad);
    }

    passTimer.Begin(fx::kStageDebris);
    if (debrisOn) {
        fx::DebrisFrame layer;
        layer.physField = physHistory.Newest().Texture(0);
        layer.maskField = maskHistory.Newest().Texture();
        layer.motionField = motionEnabled ? motionHistory.Newest().Texture() : 0;
        layer.dt = clock.frameDt;
        layer.amount = settings.debris;
        layer.inertia = settings.inertia;
        layer.collide = settings.collide;
        layer.ground = settings.ground;
        debris.Run(layer, quad, hostBindings);
    }
    passTimer.Collect();
    perf.EndFrameAt(ClockSeconds(), vw, vh, s);
    hostBindings.RestoreViewport();
    return FF_SUCCESS;
}
