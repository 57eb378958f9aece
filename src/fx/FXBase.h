// The effect framework: every effect of the family derives from FXBase, declares its parameters and
// fragment source, and calls ComposeEffect. FXBase runs the frame pipeline around the effect's
// main pass: analysis fields at a fixed 480-texel width, render scale, and the final write into
// the host framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "debris/DebrisLayer.h"
#include "ffgl/Effect.h"
#include "fx/Compose.h"
#include "fx/FrameClock.h"
#include "fx/Pass.h"
#include "fx/fields/FlowWindow.h"
#include "fx/memory/EffectMemory.h"
#include "fx/perf/PassTimer.h"
#include "fx/perf/PerfLog.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"
#include "gl/ShaderProgram.h"
#include "gl/SharedTarget.h"

namespace fx {

// Everything a frame reads from parameters, read once at the top of Render.
struct FrameSettings {
    float maskMode = 0.0f;  // 2 ("Full Frame" scope) or the mask source
    float lumaKey = 0.12f;
    float edgeSmooth = 0.8f;
    float inertia = 1.0f;
    float motionSens = 0.6f;
    float motionDecay = 0.92f;
    bool personScope = true;
    bool reveal = false;  // the motion reveal is asked for this frame
    float debris = 0.0f;  // debris amount; the layer also needs a material
    float material = 0.0f;
    float collide = 1.0f;
    float ground = 1.0f;
};

}  // namespace fx

namespace fxtest {
class FrameworkAccess;
}

class FXBase : public ffglqs::Effect {
    // The framework's own tests read the frame state through this subclass; effects cannot.
    friend class fxtest::FrameworkAccess;

public:
    FXBase();
    ~FXBase() override;

    // Fixed analysis width of every field target.
    static constexpr int kFieldWidth = 480;
    // Field rows for a viewport: 480 x height / width, at least 16, at most kMaxFieldHeight and the
    // context's texture size.
    static constexpr int kMaxFieldHeight = 4 * kFieldWidth;
    static int FieldHeightFor(std::uint32_t viewportWidth, std::uint32_t viewportHeight, int textureLimit);

    // Render scale for a viewport of W x H: the chosen option, or automatic above 3840 x 2160 pixels.
    float RenderScale(float width, float height) const;
    bool EnsureFieldTargets(int width, int height);

    // Configuration fixed by the effect's constructor.
    int GetAutoMaterial() const { return autoMaterial; }
    bool MotionEnabled() const { return motionEnabled; }
    bool MotionReveal() const { return motionReveal; }
    bool GenericInertia() const { return genericInertia; }
    bool BrandOverlay() const { return brandOverlay; }
    const std::string& PreSource() const { return preSource; }
    const std::string& StateSource() const { return stateSource; }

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
    // effect's text tests). Tests switch variants off to compare with the full program.
    std::uint32_t ProgramVariant() const override;
    std::string VariantDefines(std::uint32_t key) const override;
    virtual std::uint32_t EffectVariant() const { return 0; }
    virtual std::string EffectVariantDefines(std::uint32_t /*bits*/) const { return std::string(); }
    bool programVariants = true;

    // Brand kit hooks, called only with brandOverlay: bind the kit's textures and uniforms on the
    // main program before its draw, and unbind them after it. Empty here.
    virtual void BrandUniforms(GLuint /*program*/) {}
    virtual void AfterBrand() {}

    bool brandOverlay = false;
    // The debris layer, drawn over the effect when a material is chosen.
    fx::DebrisLayer debris;

private:
    // The framework's parameters, resolved by name once after composition; null when absent.
    struct ParamHandles {
        const ffglqs::Param* maskSource = nullptr;
        const ffglqs::Param* scope = nullptr;
        const ffglqs::Param* lumaKey = nullptr;
        const ffglqs::Param* edgeSmooth = nullptr;
        const ffglqs::Param* inertia = nullptr;
        const ffglqs::Param* motionMode = nullptr;
        const ffglqs::Param* motion = nullptr;
        const ffglqs::Param* motionSens = nullptr;
        const ffglqs::Param* motionDecay = nullptr;
        const ffglqs::Param* renderScale = nullptr;
        const ffglqs::Param* delay = nullptr;
        const ffglqs::Param* debris = nullptr;
        const ffglqs::Param* material = nullptr;
        const ffglqs::Param* collide = nullptr;
        const ffglqs::Param* ground = nullptr;
        const ffglqs::Param* studio = nullptr;
    };

    void AddFrameworkParams(bool withMotion, bool with3D, int maskPreset);
    void ResolveParams();
    // Every parameter value of the frame, with the fallbacks for parameters an effect left out.
    fx::FrameSettings ReadSettings() const;

    // Stabilised input and the reveal trail; returns the texture that is the input from now on.
    GLuint RunStabStage(const ffgl::FFGLTextureStruct& host, float renderScale, int renderWidth, int renderHeight);
    // Mask field: mask pass, two blurs, temporal smoothing.
    void RenderMaskField(GLuint input, float maxU, float maxV);
    void RenderMotionField(GLuint input, float maxU, float maxV);
    // Body velocity and spring in one draw, then (large outputs) the low-passed displacement.
    void RenderPhysics();
    void RenderInertia(int viewportWidth, int viewportHeight);
    // Draws the main program over the bound target.
    void DrawMain(GLuint input, float maxU, float maxV, bool largeOutput);
    bool EnsureBlitProgram();
    float BeatClock() const { return clock.BeatClock(GetBarPhase()); }
    // What the memory stages read from this frame.
    fx::MemoryFrame MemoryInputs(GLuint input, float maxU, float maxV, int renderWidth, int renderHeight) const;

    // Configuration.
    int autoMaterial = 0;
    bool motionEnabled = false;
    bool motionReveal = false;
    bool genericInertia = false;
    bool make3D = false;
    std::string stateSource;
    std::string preSource;

    // Programs.
    fxgl::ShaderProgram maskProgram;
    fxgl::ShaderProgram blurProgram;
    fxgl::ShaderProgram motionProgram;
    fxgl::ShaderProgram physProgram;
    fxgl::ShaderProgram stabProgram;
    fxgl::ShaderProgram fieldSmoothProgram;
    fxgl::ShaderProgram inertiaProgram;
    fxgl::ShaderProgram revealProgram;
    fxgl::ShaderProgram revealChangeProgram;
    fxgl::ShaderProgram blitProgram;
    bool blitBuildFailed = false;
    bool revealBuildFailed = false;

    ParamHandles handles;
    // Read at the top of each Render; the passes of that frame use only this.
    fx::FrameSettings settings;
    // The host's framebuffers and viewport, recorded at the top of each Render.
    fx::HostBindings hostBindings;

    // Field targets. The physics history holds the physics field in colour 0 and the spring in colour 1.
    fxgl::RenderTarget maskTarget;
    fxgl::RenderTarget blurTarget;
    fxgl::PingPong maskHistory;
    fxgl::PingPong motionHistory;
    fxgl::PingPong physHistory;
    fx::FlowWindow flowWindow;  // the physics pass's flow sums, made with the field targets
    fxgl::RenderTarget inertiaTarget;
    int fieldWidth = 0;
    int maxTextureSize = 16;
    int fieldHeight = 0;

    // Stabilised input and reveal trail, at the stab size.
    fxgl::PingPong stabHistory;
    fxgl::PingPong revealHistory;
    fxgl::RenderTarget revealChange;  // this frame's changed texels, read by the trail pass
    int stabWidth = 0;
    int stabHeight = 0;

    // Pooled output targets.
    fxgl::SharedTargetSlot scaledOutput = nullptr;
    int scaledWidth = 0;
    int scaledHeight = 0;

    fx::FrameClock clock;
    fx::PerfLog perf;
    fx::PassTimer passTimer;
    fx::EffectMemory memory;
    bool stabActive = false;
    bool revealActive = false;
};
