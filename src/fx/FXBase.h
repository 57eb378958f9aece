// The effect framework: every effect of the family derives from FXBase, declares its parameters and
// fragment source, and calls ComposeEffect. FXBase runs the frame pipeline around the effect's
// main pass: analysis fields at a fixed 480-texel width, render scale, and the final write into
// the host framebuffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/Effect.h"
#include "fx/Compose.h"
#include "fx/FrameTiming.h"
#include "fx/FrameworkParams.h"
#include "fx/FrameSettings.h"
#include "fx/Pass.h"
#include "fx/fields/InertiaStage.h"
#include "fx/fields/MaskFieldStage.h"
#include "fx/fields/MotionFieldStage.h"
#include "fx/fields/PhysicsStage.h"
#include "fx/fields/StabilisationStage.h"
#include "fx/memory/HistoryStage.h"
#include "fx/memory/PreStage.h"
#include "fx/memory/StateStage.h"
#include "fx/perf/PassTimer.h"
#include "fx/perf/PerfLog.h"
#include "fx/stages/BlitStage.h"
#include "fx/stages/DebrisStage.h"
#include "fx/stages/MainStage.h"
#include "fx/stages/StageParams.h"
#include "gl/RenderTarget.h"

class FXBase : public ffglqs::Effect, private fx::BrandHooks {
public:
    FXBase();
    ~FXBase() override;

    // Fixed analysis width of every field target.
    static constexpr int kFieldWidth = 480;
    // Field rows for a viewport: 480 x height / width, at least 16, at most kMaxFieldHeight and the
    // context's texture size.
    static constexpr int kMaxFieldHeight = 4 * kFieldWidth;
    static int FieldHeightFor(std::uint32_t viewportWidth, std::uint32_t viewportHeight, int textureLimit);

    // Why ComposeEffect refused the effect (a parameter named like a name of the framework's
    // texts); empty when it composed. A refused effect fails GL initialisation.
    const std::string& ComposeError() const { return composeError; }
    ffgl::FFUInt32 InitGL(const ffgl::FFGLViewportStruct* viewport) override;

protected:
    // Called by an effect's constructor, after its parameters and before nothing else.
    void ComposeEffect(const std::string& source, const fx::ComposeOptions& options);
    // Effect memory, before ComposeEffect. Out-of-range values are logged and change nothing.
    // The pre-pass: scale of the render size, largest pixel count, or a fixed size (width above 0).
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
    // The memory pass: scale of the viewport, passes per frame (1 to 64).
    void EnableState(float scale = 1.0f, int iterations = 1);
    // Echo history: frames kept (0 to 4), scale of the viewport, seconds between captures.
    void EnableHistory(int frames, float scale = 0.5f, float interval = 0.1f);

    ffgl::FFUInt32 Init() override;
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // The main program's variant: the framework's stages (generic inertia, studio look, motion
    // reveal) that are off this frame are left out of it, and so are the effect's own parts that
    // EffectVariant() names (at most 24 bits; EffectVariantDefines turns them into defines the
    // effect's text tests).
    std::uint32_t ProgramVariant() const override;
    std::string VariantDefines(std::uint32_t key) const override;
    virtual std::uint32_t EffectVariant() const { return 0; }
    virtual std::string EffectVariantDefines(std::uint32_t /*bits*/) const { return std::string(); }

    // Brand kit hooks, called only with brandOverlay: bind the kit's textures and uniforms on the
    // main program before its draw, and unbind them after it. Empty here.
    void BrandUniforms(GLuint /*program*/) override {}
    void AfterBrand() override {}

    bool brandOverlay = false;

    // The frame's state below is the framework's own; it is visible to subclasses only so that
    // the framework's tests can look into a frame. Effects read none of it.
    // Render scale for a viewport of W x H: the chosen option, or automatic above 3840 x 2160 pixels.
    static float RenderScale(float option, float width, float height);
    float BeatClock() const { return timing.BeatClock(GetBarPhase()); }

    fx::EffectConfig config;
    std::string stateSource;
    std::string preSource;
    int fieldWidth = 0;
    int fieldHeight = 0;
    fx::FrameTiming timing;

    // The stages; the list below gives their order.
    fx::StabilisationStage stabStage;
    fx::MaskFieldStage maskStage;
    fx::MotionFieldStage motionStage;
    fx::PhysicsStage physicsStage;
    fx::InertiaStage inertiaStage;
    fx::HistoryStage historyStage;
    fx::PreStage preStage;
    fx::StateStage stateStage{preStage};
    fx::DebrisStage debrisStage;
    fx::BlitStage blitStage;
    fx::MainStage mainStage{shader, *this, {historyStage, preStage, stateStage}};

private:
    // Makes the field stages' targets for a field of this size; every history starts over.
    bool EnsureFieldTargets(int width, int height);
    // Every parameter value of the frame from its snapshot, and the render size for the host's
    // viewport.
    fx::FrameSettings ReadSettings(int viewportWidth, int viewportHeight) const;
    // Where the main pass draws and which stage shows its picture to the host, into the context.
    void RoutePicture(fx::FrameContext& frame);

    // The frame: every stage in this order, each run when it is enabled. Before they run, the frame
    // is routed (RoutePicture): the last enabled stage after the main one that can show the main
    // pass's picture to the host does; the frame step the physics integrates over is taken before
    // the first stage (FrameTiming::BeginFrame).
    const std::vector<fx::Stage*> stages{
        &stabStage, &maskStage, &motionStage, &physicsStage, &inertiaStage, &historyStage,
        &preStage,  &stateStage, &mainStage, &blitStage,     &debrisStage,
    };
    // Gathered from the table and the stages above when the instance is made.
    fx::ParamRows paramRows;

    std::string composeError;
    // The parameter of each row of paramRows (the table's, then the stages'), found once after
    // composition.
    std::vector<const ffglqs::Param*> frameworkParams;
    // The effect's own "Delay", which paces the echo captures; null when it has none.
    const ffglqs::Param* delayParam = nullptr;
    // Read at the top of each Render; the stages of that frame use only this.
    fx::FrameSettings settings;
    // The host's framebuffers and viewport, recorded at the top of each Render.
    fx::HostBindings hostBindings;
    int maxTextureSize = 16;
    // One texel of (0, 0, 0, 0), which every sampler of a missing memory facility reads.
    fxgl::RenderTarget emptyTexel;

    fx::PerfLog perf;
    fx::PassTimer passTimer;
};
