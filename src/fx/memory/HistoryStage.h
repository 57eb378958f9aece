// Echo history: the frame's input captured into up to four slots at the effect's interval (or its
// "Delay" parameter), which the main pass reads as echoTex0..3, newest first.
// Reads: input, the viewport size, host time, delay. Writes: the echo slots (main pass only).
#pragma once

#include <array>

#include "fx/memory/CreationNotice.h"
#include "fx/stages/Stage.h"

namespace fx {

class HistoryStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool Enabled(const FrameSettings& settings) const override { return settings.config.memory.echoFrames > 0; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "hist"; }

    // The slots' size, the next slot written and the host time of the last capture (-1: none yet).
    int Width() const { return echoWidth; }
    int Height() const { return echoHeight; }
    int NextWrite() const { return echoWrite; }
    double LastCapture() const { return echoLastCapture; }

    // The slots and their ages on the main program, newest first; without history, empty units.
    void BindMain(PassScope& pass, fxgl::ShaderProgram& program, const FrameContext& frame) const;
    // Every echo sampler on the transparent texel (passes other than the main one).
    static void BindNone(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty);

private:
    bool EnsureSlots(TargetSize size, int frames);

    fxgl::ShaderProgram echoCopyProgram;
    std::array<fxgl::RenderTarget, kMaxEchoFrames> echoSlots;
    int echoFrames = 0;
    int echoWrite = 0;
    int echoWidth = 0;
    int echoHeight = 0;
    double echoLastCapture = -1.0;
    std::array<double, kMaxEchoFrames> echoCaptureTimes{};
    CreationNotice echoNotice{"Echo history: cannot create frames of"};
};

}  // namespace fx
