// Quick-start effect: one input texture, sampled in the fragment program as inputTexture at i_uv.
#pragma once

#include "ffgl/Plugin.h"
#include "gl/RenderTarget.h"

namespace ffglqs {

// A target as the host-facing texture record: allocated and visible size are the target's.
ffgl::FFGLTextureStruct TextureInfo(const fxgl::RenderTarget& target);

class Effect : public Plugin {
public:
    Effect() : Plugin(1, 1) {}

    ffgl::FFUInt32 ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) override;

    // The first input of a frame when it describes a usable texture, else null.
    static const ffgl::FFGLTextureStruct* UsableInput(const ffgl::ProcessOpenGLStruct* frame);
    // The same checks without asking GL whether the handle is a texture: for Render, which runs
    // only after ProcessOpenGL accepted the frame with UsableInput.
    static const ffgl::FFGLTextureStruct* InputOf(const ffgl::ProcessOpenGLStruct* frame);

protected:
    std::string GetVertexShaderText() const override;
    std::string GetPreambleAddition() const override;
    // Draws the program over the bound framebuffer with input 0 on unit 0.
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
};

}  // namespace ffglqs
