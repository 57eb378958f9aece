// The effect's own program over the frame: into the target the frame's routing gives (that of the
// stage that shows the picture to the host), else straight into the host's framebuffer. The
// framework's fields, the memory facilities and the brand kit are bound on it.
// Reads: input, every field, preTex, stateTex, the echo slots, the beat clock, mainTarget. Writes:
// the main picture (into mainTarget or the host's framebuffer).
#pragma once

#include "fx/memory/HistoryStage.h"
#include "fx/memory/PreStage.h"
#include "fx/memory/StateStage.h"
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

// The stages whose outputs the main pass binds.
struct MainInputs {
    const HistoryStage& history;
    const PreStage& pre;
    const StateStage& state;
};

class MainStage : public Stage {
public:
    MainStage(fxgl::ShaderProgram& program, BrandHooks& brand, const MainInputs& inputs)
        : program(program), brand(brand), inputs(inputs) {}

    bool Enabled(const FrameSettings& /*settings*/) const override { return true; }
    void Run(FrameContext& frame) override;
    // The main program belongs to the effect, its targets to the stages that show its picture.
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
