// The effect framework: every effect of the family derives from FXBase, declares its parameters and
// fragment source, and calls ComposeEffect. FXBase runs the frame pipeline around the effect's
// main pass: analysis fields at a fixed 480-texel width, render scale, and the final write into
// the host framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ffgl/Effect.h"
#include "fx/perf/PerfLog.h"
#include "gl/RenderTarget.h"
#include "gl/ShaderProgram.h"
#include "gl/SharedTarget.h"

class FXBase : public ffglqs::Effect {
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

    // Frame state, readable by hosts of the framework's own tests.
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    float FrameDt() const { return frameDt; }
    float BeatClock() const { return barCount + GetBarPhase(); }
    bool StabActive() const { return stabActive; }
    bool RevealActive() const { return revealActive; }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }
    int StabWarm() const { return stabWarm; }
    int RevealWarm() const { return revealWarm; }
    bool StabReady() const { return stabPair[0].IsValid() && stabPair[1].IsValid(); }
    bool RevealReady() const { return revealPair[0].IsValid() && revealPair[1].IsValid(); }
    const fx::PerfLog& Perf() const { return perf; }

protected:
    // Called by an effect's constructor, after its parameters and before nothing else.
    void ComposeEffect(const std::string& source, bool with3D, int autoMaterialPreset, int maskPreset);
    void EnablePre(float scale = 0.5f);
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnableHistory(int frames, float scale = 0.5f, float interval = 0.1f);

    ffgl::FFUInt32 Init() override;
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // Hooks for effects; all empty here.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFields() {}
    virtual void BrandUniforms(GLuint /*program*/) {}
    virtual void AfterBrand() {}

    bool brandOverlay = false;

private:
    float ParamValue(const char* name, float fallback) const;
    void AddFrameworkParams(bool withMotion, bool with3D, int maskPreset);

    // Stabilised input and the reveal trail; returns the texture that is the input from now on.
    GLuint RunStabStage(const ffgl::FFGLTextureStruct& host, float renderScale, int renderWidth, int renderHeight);
    bool EnsureStabTargets(int width, int height);
    bool EnsureRevealTargets();
    // Mask field: mask pass, two blurs, temporal smoothing; then the frame step.
    void RenderMaskField(GLuint input, float maxU, float maxV, float maskMode, float lumaKey);
    void RenderMotionField(GLuint input, float maxU, float maxV);
    void UpdateFrameStep();
    // Body velocity and spring, then (large outputs) the low-passed displacement.
    void RenderPhysics(float inertia);
    void RenderInertia(int viewportWidth, int viewportHeight);
    // Per-frame factor base^(60 dt), so rates do not depend on the frame rate.
    double PerFrame(double base) const;
    // Draws the main program over the bound target; false when it could not draw.
    void DrawMain(GLuint input, float maxU, float maxV, bool largeOutput);
    bool EnsureBlitProgram();

    // Configuration.
    int autoMaterial = 0;
    bool motionEnabled = false;
    bool motionReveal = false;
    bool genericInertia = false;
    bool stateEnabled = false;
    float stateScale = 1.0f;
    int stateIterations = 1;
    bool preEnabled = false;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0;
    int preFixedHeight = 0;
    int echoFrames = 0;
    float echoScale = 0.5f;
    float echoInterval = 0.1f;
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
    fxgl::ShaderProgram blitProgram;
    bool blitBuildFailed = false;
    bool revealBuildFailed = false;
    bool debrisBuildFailed = false;

    // Field targets.
    fxgl::RenderTarget maskTarget;
    fxgl::RenderTarget blurTarget;
    fxgl::RenderTarget fieldPair[2];
    fxgl::RenderTarget motionPair[2];
    fxgl::RenderTarget physPair[2];
    fxgl::RenderTarget springPair[2];
    fxgl::RenderTarget inertiaTarget;
    int fieldCurrent = 0;
    int motionCurrent = 0;
    int physCurrent = 0;
    int fieldWarm = 2;
    int motionWarm = 2;
    int physWarm = 2;
    int fieldWidth = 0;
    int fieldHeight = 0;

    // Stabilised input and reveal trail, at the stab size.
    fxgl::RenderTarget stabPair[2];
    fxgl::RenderTarget revealPair[2];
    int stabCurrent = 0;
    int stabWarm = 2;
    int stabWidth = 0;
    int stabHeight = 0;
    int revealCurrent = 0;
    int revealWarm = 2;

    // Pooled output targets.
    fxgl::SharedTargetSlot scaledOutput = nullptr;
    fxgl::SharedTargetSlot debrisFx = nullptr;
    int scaledWidth = 0;
    int scaledHeight = 0;

    // Clocks.
    float frameDt = 1.0f / 60.0f;
    double lastPhysTime = -1.0;
    float barCount = 0.0f;
    float lastBarPhase = 0.0f;
    fx::PerfLog perf;
    bool stabActive = false;
    bool revealActive = false;
};
