/*
 * Puts the inputs the memory passes share onto their programs. SendEffectUniforms writes the
 * effect's own values straight to the program, BindSideInputs adds the frame's textures and fields
 * through the PassScope, and BindEmpty serves a sampler that has nothing to read. Callers send the
 * effect's uniforms first, so that a pass can override one of them, such as resolution,
 * afterwards.
 */
#include "fx/memory/MemoryBindings.h"

#include "ffgl/Plugin.h"
#include "fx/memory/HistoryStage.h"
#include "fx/TextureUnits.h"

namespace fx {

void SendEffectUniforms(fxgl::ShaderProgram& program, const ffglqs::Plugin& effect) {
    const ffgl::FFGLViewportStruct& viewport = effect.GetViewport();
    program.Set("time", effect.GetTime());
    program.Set("deltaTime", effect.GetDeltaTime());
    program.SetInt("frame", effect.GetFrame());
    program.Set("resolution", static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    program.Set("bpm", effect.GetBpm());
    program.Set("phase", effect.GetBarPhase());
    // Parameters go out under their own names after the standard uniforms, so one named like a
    // standard uniform would replace its value.
    for (unsigned i = 0; i < effect.GetNumParams(); ++i) {
        const auto param = effect.GetParamAt(i);
        program.Set(param->GetName().c_str(), param->FrameValue());
    }
}

void BindEmpty(PassScope& pass, const fxgl::ShaderProgram& program, int unit, const char* sampler, GLuint empty) {
    if (program.Location(sampler) >= 0) {
        pass.Texture(unit, sampler, empty);
    }
}

void BindSideInputs(PassScope& pass, const fxgl::ShaderProgram& program, const FrameContext& frame) {
    pass.Texture(fx::units::kInputTexture, "inputTexture", frame.input);
    pass.Uniform("maxUV", frame.maxU, frame.maxV);
    pass.Texture(fx::units::kMaskField, "maskField", frame.maskField);
    pass.Uniform("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    pass.Uniform("beatClock", frame.beatClock);
    if (frame.motionField != 0) {
        pass.Texture(fx::units::kMotionField, "motionField", frame.motionField);
    }
    pass.Texture(fx::units::kPhysField, "physField", frame.physField);
    // Echo frames belong to the main pass only.
    HistoryStage::BindNone(pass, program, frame.emptyTexture);
}

}  // namespace fx
