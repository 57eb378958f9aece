// The pre-pass: the effect's FX_PRE function drawn once per frame into its own target (a share of
// the render size, a pixel budget or a fixed size), which the memory pass and the main pass read.
// Reads: the frame's inputs and fields, the kit's uniforms, the render size. Writes: preTex.
#pragma once

#include <string>

#include "fx/memory/CreationNotice.h"
#include "fx/stages/Stage.h"

namespace fx {

class PreStage : public Stage {
public:
    // From the full fragment text with the effect's vertex shader; nothing when the pre-pass is off.
    bool Init(const StageSetup& setup) override;
    bool Enabled(const FrameSettings& settings) const override { return settings.config.memory.preEnabled; }
    void Run(FrameContext& frame) override;
    void Release() override;
    const char* Name() const override { return "pre"; }

    // The pre-pass target and its size as the last frame made them.
    int Width() const { return preWidth; }
    int Height() const { return preHeight; }
    const fxgl::RenderTarget& Target() const { return preTarget; }

    // preTex and preTexel on a later pass; an empty unit and a zero texel when there is none.
    void Bind(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty) const;

private:
    bool EnsureTarget(TargetSize size);

    fxgl::ShaderProgram preProgram;
    fxgl::RenderTarget preTarget;
    bool enabled = false;
    bool fixedSize = false;
    int preWidth = 0;
    int preHeight = 0;
    CreationNotice preNotice{"Pre-pass: cannot create a target of"};
};

}  // namespace fx
