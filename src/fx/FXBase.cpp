#include "fx/FXBase.h"

#include <algorithm>
#include <cmath>

#include "ffgl/ScopedBindings.h"
#include "fx/Compose.h"
#include "fx/Pass.h"
#include "fx/perf/PassTimer.h"
#include "Shaders.h"

using ffgl::FF_FAIL;
using ffgl::FF_SUCCESS;

namespace {

// Nearest integer with halves away from zero, as every size rule of the framework rounds.
int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

constexpr float kFieldTexelX = 1.0f / 480.0f;

}  // namespace

FXBase::FXBase() = default;
FXBase::~FXBase() = default;

float FXBase::ParamValue(const char* name, float fallback) const {
    auto param = GetParam(name);
    return param ? param->GetValue() : fallback;
}

void FXBase::EnablePre(float scale) {
    preEnabled = true;
    preScale = scale;
}

void FXBase::EnableState(float scale, int iterations) {
    stateEnabled = true;
    stateScale = scale;
    stateIterations = std::max(1, iterations);
}

void FXBase::EnableHistory(int frames, float scale, float interval) {
    echoFrames = std::clamp(frames, 1, 4);
    echoScale = scale;
    echoInterval = interval;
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
    AddParam(ParamOption::Create("Material",
                                 {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                  "Light", "Sparks", "Sand Dust", "Digital"},
                                 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, maskPreset == 2 ? 0u : 1u));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (QorAlpha)", "Luma Key"}, maskPreset == 1 ? 1u : 0u));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
}

void FXBase::ComposeEffect(const std::string& source, bool with3D, int autoMaterialPreset, int maskPreset) {
    autoMaterial = std::clamp(autoMaterialPreset, 0, 9);

    // An effect with its own motion sensitivity handles motion itself.
    const bool ownMotion = GetParam("Motion_Sens") != nullptr;
    motionReveal = !ownMotion;
    if (!ownMotion) {
        motionEnabled = true;
    }
    genericInertia = !fx::HandlesBodyPhysics(source);

    AddFrameworkParams(!ownMotion, with3D, maskPreset);
    for (unsigned i = 0; i < GetNumParams(); ++i) {
        std::string shown = GetParamAt(i)->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        SetParamDisplayName(i, shown, false);
    }

    fx::MainTextFlags flags;
    flags.genericInertia = genericInertia;
    flags.make3D = with3D;
    flags.motionReveal = motionReveal;
    flags.brand = brandOverlay;
    SetFragmentShader(fx::ComposeMainText(source, flags));
    if (preEnabled) {
        preSource = fx::ComposePreText(source);
    }
    if (stateEnabled) {
        stateSource = fx::ComposeStateText(source);
    }
}

ffgl::FFUInt32 FXBase::Init() {
    if (!maskProgram.Compile(kPassVS, kMaskFS) || !blurProgram.Compile(kPassVS, kBlurFS) ||
        (motionEnabled && !motionProgram.Compile(kPassVS, kMotionFS))) {
        return FF_FAIL;
    }
    if (!physProgram.Compile(kPassVS, kPhysFS) || !stabProgram.Compile(kPassVS, kStabFS) ||
        !fieldSmoothProgram.Compile(kPassVS, kFieldSmoothFS) ||
        (genericInertia && !inertiaProgram.Compile(kPassVS, kInertiaFS))) {
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

void FXBase::Clean() {
    for (fxgl::ShaderProgram* program : {&maskProgram, &blurProgram, &motionProgram, &physProgram, &stabProgram,
                                         &fieldSmoothProgram, &inertiaProgram, &revealProgram, &blitProgram}) {
        program->Release();
    }

    maskTarget.Release();
    blurTarget.Release();
    inertiaTarget.Release();
    for (int k = 0; k < 2; ++k) {
        fieldPair[k].Release();
        motionPair[k].Release();
        physPair[k].Release();
        springPair[k].Release();
        stabPair[k].Release();
        revealPair[k].Release();
    }
    fxgl::ReleaseSharedTarget(scaledOutput);
    fxgl::ReleaseSharedTarget(debrisFx);
    perf.ReleaseQueries();

    fieldWidth = fieldHeight = 0;
    stabWidth = stabHeight = 0;
    scaledWidth = scaledHeight = 0;
    stabActive = revealActive = false;
    revealBuildFailed = blitBuildFailed = debrisBuildFailed = false;
}

float FXBase::RenderScale(float width, float height) const {
    auto param = GetParam("Render_Scale");
    if (param) {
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
    if (!recreate(maskTarget) || !recreate(blurTarget) || !recreate(fieldPair[0]) || !recreate(fieldPair[1])) {
        return false;
    }
    fieldWarm = 2;
    if (motionEnabled) {
        for (auto& target : motionPair) {
            if (!recreate(target)) {
                return false;
            }
            target.Clear();
        }
        motionWarm = 2;
    }
    for (int k = 0; k < 2; ++k) {
        if (!recreate(physPair[k]) || !recreate(springPair[k])) {
            return false;
        }
        if (k == 0 && genericInertia && !recreate(inertiaTarget)) {
            return false;
        }
        physPair[k].Clear();
        springPair[k].Clear();
    }
    physWarm = 2;
    lastPhysTime = -1.0;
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
    fx::PassScope pass(shader, nullptr);
    pass.Texture(0, "inputTexture", input);
    pass.Uniform("maxUV", maxU, maxV);
    pass.Uniform("fieldTexel", kFieldTexelX, 1.0f / static_cast<float>(fieldHeight));
    pass.Texture(1, "maskField", fieldPair[fieldCurrent]);
    pass.Uniform("beatClock", BeatClock());
    if (motionEnabled) {
        pass.Texture(3, "motionField", motionPair[motionCurrent]);
    }
    pass.Texture(5, "physField", physPair[physCurrent]);
    if (largeOutput) {
        pass.Texture(15, "inertiaField", inertiaTarget);
    }
    if (motionReveal && revealPair[revealCurrent].IsValid()) {
        pass.Texture(6, "revealField", revealPair[revealCurrent]);
    }
    if (genericInertia) {
        pass.Uniform("fxInertiaPre", largeOutput ? 1.0f : 0.0f);
    }
    if (brandOverlay) {
        BrandUniforms(shader.GetProgram());
    }
    BeforeMainDraw();
    pass.Draw(quad);
    AfterMainDraw();
    if (brandOverlay) {
        AfterBrand();
    }
}

ffgl::FFUInt32 FXBase::Render(ffgl::ProcessOpenGLStruct* frame) {
    using fx::BeginPassTimer;
    const ffgl::FFGLTextureStruct* host = UsableInput(frame);
    if (!host) {
        return FF_FAIL;
    }
    const ffgl::FFGLViewportStruct& stored = GetViewport();
    GLint textureLimit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureLimit);
    textureLimit = std::max(16, textureLimit);
    if (!EnsureFieldTargets(kFieldWidth, FieldHeightFor(stored.width, stored.height, textureLimit))) {
        return FF_FAIL;
    }

    const float maskSource = ParamValue("Mask_Source", 0.0f);
    auto scope = GetParam("Scope");
    const float maskMode = scope && scope->GetValue() < 0.5f ? 2.0f : maskSource;
    const float lumaKey = ParamValue("Luma_Key", 0.12f);

    GLint hostViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, hostViewport);
    const int vw = hostViewport[2];
    const int vh = hostViewport[3];
    perf.BeginFrame();

    const float s = RenderScale(static_cast<float>(vw), static_cast<float>(vh));
    // Sized in double and limited before narrowing: no target may exceed what the context can hold.
    const int sw = std::clamp(RoundToInt(static_cast<double>(vw) * s), 16, static_cast<int>(textureLimit));
    const int sh = std::clamp(RoundToInt(static_cast<double>(vh) * s), 16, static_cast<int>(textureLimit));
    const bool largeOutput = genericInertia && static_cast<double>(sw) * sh > 4000000.0;

    // The stabilised copy spans the host texture's whole allocated extent, so maxUV stays the host's.
    const float maxU = static_cast<float>(host->Width) / static_cast<float>(host->HardwareWidth);
    const float maxV = static_cast<float>(host->Height) / static_cast<float>(host->HardwareHeight);
    auto restoreHostViewport = [&hostViewport] {
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    };

    BeginPassTimer(fx::kStageStab);
    const GLuint input = RunStabStage(*host, s, sw, sh);

    BeginPassTimer(fx::kStageFields);
    RenderMaskField(input, maxU, maxV, maskMode, lumaKey);
    if (motionEnabled) {
        RenderMotionField(input, maxU, maxV);
    }
    UpdateFrameStep();
    const float inertia = ParamValue("Inertia", 1.0f);
    RenderPhysics(inertia);
    if (largeOutput && inertia > 0.0f && inertiaTarget.IsValid()) {
        RenderInertia(vw, vh);
    }
    restoreHostViewport();
    AfterFields();

    BeginPassTimer(fx::kStageHist);

    // One beat clock per frame, the same in every pass.
    const float phase = GetBarPhase();
    if (lastBarPhase - 0.5f > phase) {
        barCount += 1.0f;
    }
    lastBarPhase = phase;

    BeginPassTimer(fx::kStagePre);
    BeginPassTimer(fx::kStageState);

    BeginPassTimer(fx::kStageMain);
    const bool scaled = s < 0.999f && EnsureBlitProgram() && fxgl::AcquireSharedTarget(scaledOutput, sw, sh);
    if (scaled) {
        scaledWidth = sw;
        scaledHeight = sh;
        ffglex::ScopedFBOBinding target(scaledOutput->target.Framebuffer());
        glViewport(0, 0, sw, sh);
        const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, transparent);
        glUseProgram(shader.GetProgram());
        shader.Set("resolution", static_cast<float>(sw), static_cast<float>(sh));
        DrawMain(input, maxU, maxV, largeOutput);
    } else {
        restoreHostViewport();
        DrawMain(input, maxU, maxV, largeOutput);
    }

    BeginPassTimer(fx::kStageBlit);
    if (scaled) {
        restoreHostViewport();
        fx::PassScope blit(blitProgram, nullptr);
        blit.Texture(0, "src", scaledOutput->target);
        blit.Draw(quad);
    }

    BeginPassTimer(fx::kStageDebris);
    fx::CollectPassTimes();
    perf.EndFrame(vw, vh, s);
    restoreHostViewport();
    return FF_SUCCESS;
}
