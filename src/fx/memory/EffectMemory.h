// The effect memory facilities of FXBase: echo capture ("hist"), the pre-pass ("pre") and the
// memory pass ("state"), with their programs, targets, clocks and the main-pass bindings. FXBase
// owns one and calls it at its stages; nothing here runs for an effect that enabled nothing.
#pragma once

#include <GL/glew.h>

#include <array>
#include <string>

#include "ffgl/Plugin.h"
#include "fx/Pass.h"
#include "fx/memory/MemoryRules.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// What the stages read from the frame pipeline.
struct MemoryFrame {
    GLuint input = 0;  // this frame's input picture (host or stabilised)
    float maxU = 1.0f;
    float maxV = 1.0f;
    GLuint maskField = 0;
    float fieldTexelX = 0.0f;
    float fieldTexelY = 0.0f;
    float beatClock = 0.0f;
    GLuint motionField = 0;  // 0 when the motion pass is off
    GLuint physField = 0;
    HostBindings host;  // framebuffers and viewport to put back; the viewport is the host viewport
    int renderWidth = 0;
    int renderHeight = 0;
    double now = 0.0;  // host time in seconds
    bool hasDelay = false;
    float delay = 0.0f;
};

class EffectMemory {
public:
    MemorySettings settings;

    // Compiles, in this order and only for what is enabled, the memory program, the pre-pass
    // program (both from their full fragment texts with the effect's vertex shader) and the echo
    // copy; false at the first failure. Makes the transparent texel of missing facilities too.
    bool CompilePrograms(const std::string& vertexText, const std::string& stateText, const std::string& preText);
    // Releases programs and targets; sizes 0, echoWrite 0, clocks to "none".
    void Clean();

    void RunHistory(const MemoryFrame& f, const fxgl::ScreenQuad& quad);
    void RunPre(const MemoryFrame& f, ffglqs::Plugin& kit, const fxgl::ScreenQuad& quad);
    void RunState(const MemoryFrame& f, ffglqs::Plugin& kit, const fxgl::ScreenQuad& quad);
    // The memory, pre-pass and echo inputs of the main pass; pass unbinds the units when it ends.
    void BindMain(PassScope& pass, fxgl::ShaderProgram& program, double now);

    // Running state, for the framework's tests.
    int StateWidth() const { return stateWidth; }
    int StateHeight() const { return stateHeight; }
    float StateStep() const { return stateStep; }
    double StateLastTime() const { return stateLastTime; }
    // The memory written last, which the main pass reads.
    const fxgl::RenderTarget& StateNewest() const { return statePair.Newest(); }
    int PreWidth() const { return preWidth; }
    int PreHeight() const { return preHeight; }
    const fxgl::RenderTarget& PreTarget() const { return preTarget; }
    int EchoWidth() const { return echoWidth; }
    int EchoHeight() const { return echoHeight; }
    int EchoWrite() const { return echoWrite; }
    double EchoLastCapture() const { return echoLastCapture; }
    double EchoCaptureTime(int slot) const { return echoCaptureTimes[static_cast<size_t>(slot & 3)]; }
    const fxgl::RenderTarget& EchoSlotTarget(int slot) const { return echoSlots[static_cast<size_t>(slot & 3)]; }

private:
    bool EnsureEchoSlots(TargetSize size);
    bool EnsurePreTarget(TargetSize size);
    bool EnsureStatePair(TargetSize size);
    // Inputs shared by the pre-pass and the memory pass, after the kit's uniforms.
    void BindSideInputs(PassScope& pass, fxgl::ShaderProgram& program, const MemoryFrame& f);
    void BindPre(PassScope& pass, fxgl::ShaderProgram& program);
    // A facility whose target is missing: its sampler reads transparent black rather than unit 0's
    // input, or an unbound unit, which some drivers read as opaque black.
    void BindEmpty(PassScope& pass, fxgl::ShaderProgram& program, int unit, const char* sampler);
    void LogOnce(bool& logged, const std::string& message);
    // The kit's standard and parameter uniforms, as the main program gets them, into program.
    static void SendKitUniforms(fxgl::ShaderProgram& program, const ffglqs::Plugin& kit);

    fxgl::ShaderProgram stateProgram;
    fxgl::ShaderProgram preProgram;
    fxgl::ShaderProgram echoCopyProgram;
    // One texel of (0, 0, 0, 0), which every sampler of a missing facility reads.
    fxgl::RenderTarget transparent;

    fxgl::PingPong statePair;
    int stateWidth = 0;
    int stateHeight = 0;
    double stateLastTime = -1.0;
    float stateStep = 1.0f / 60.0f;

    fxgl::RenderTarget preTarget;
    int preWidth = 0;
    int preHeight = 0;

    std::array<fxgl::RenderTarget, kMaxEchoFrames> echoSlots;
    int echoWrite = 0;
    int echoWidth = 0;
    int echoHeight = 0;
    double echoLastCapture = -1.0;
    std::array<double, kMaxEchoFrames> echoCaptureTimes{};

    bool stateFailLogged = false;
    bool preFailLogged = false;
    bool echoFailLogged = false;
};

}  // namespace fx
