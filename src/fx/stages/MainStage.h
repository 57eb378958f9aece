// The effect's own program over the frame: into the debris layer's effect target when the layer
// is on, else into the blit's target at a reduced render scale, else straight into the host's
// framebuffer. The framework's fields, the memory facilities and the brand kit are bound on it.
// Reads: input, every field, preTex, stateTex, the echo slots, the beat clock. Writes: the main
// picture (mainTarget or the host's framebuffer).
#pragma once

#include "fx/memory/HistoryStage.h"
#include "fx/memory/PreStage.h"
#include "fx/memory/StateStage.h"
#include "fx/stages/BlitStage.h"
#include "fx/stages/DebrisStage.h"
#include "fx/stages/Stage.h"

namespace fx {

// The brand kit's part of the main pass: bind its textures and uniforms before the draw and unbind
// them after it. Called only for an effect with the brand overlay.
class BrandHooks {
public:
    virtual void BrandUniforms(GLuint program) = 0;
    virtual void AfterBrand() = 0;

protected:
    ~BrandHooks() = default;
};

// The stages whose outputs the main pass binds or draws into.
struct MainInputs {
    const HistoryStage& history;
    const PreStage& pre;
    const StateStage& state;
    DebrisStage& debris;
    BlitStage& blit;
};

class MainStage : public Stage {
public:
    MainStage(fxgl::ShaderProgram& program, BrandHooks& brand, const MainInputs& inputs)
        : program(program), brand(brand), inputs(inputs) {}

    bool Enabled(const FrameSettings& /*settings*/) const override { return true; }
    void Run(FrameContext& frame) override;
    // The main program belongs to the effect, the targets to the debris and blit stages.
    void Release() override {}
    const char* Name() const override { return "main"; }

private:
    // Draws the main program over the bound target.
    void Draw(const FrameContext& frame);

    fxgl::ShaderProgram& program;
    BrandHooks& brand;
    MainInputs inputs;
};

}  // namespace fx
