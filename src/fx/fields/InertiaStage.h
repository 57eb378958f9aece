// Generic inertia on large outputs: the physics field's displacement low-passed once at field size,
// so the main wrapper reads one texel instead of smoothing per output pixel.
// Reads: physField, the viewport's aspect. Writes: inertiaField.
#pragma once

#include "fx/stages/Stage.h"

namespace fx {

class InertiaStage : public Stage {
public:
    bool Init(const StageSetup& setup) override;
    bool ResizeFields(int width, int height, const EffectConfig& config) override;
    bool Enabled(const FrameSettings& settings) const override {
        return settings.largeOutput && settings.inertia > 0.0f;
    }
    void Run(FrameContext& frame) override;
    // The target keeps its last contents, which the main pass still reads.
    void Skip(FrameContext& frame) override { frame.inertiaField = inertiaTarget.Texture(); }
    void Release() override;
    const char* Name() const override { return "inertia"; }
    const char* TimerLabel() const override { return "fields"; }

private:
    fxgl::ShaderProgram inertiaProgram;
    fxgl::RenderTarget inertiaTarget;
};

}  // namespace fx
