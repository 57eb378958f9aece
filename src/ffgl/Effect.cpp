#include "ffgl/Effect.h"

#include "FfglShaders.h"
#include "ffgl/HostGLState.h"

namespace ffglqs {

ffgl::FFGLTextureStruct TextureInfo(const fxgl::RenderTarget& target) {
    return ffgl::FFGLTextureStruct{target.Width(), target.Height(), target.Width(), target.Height(),
                                   target.Texture()};
}

const ffgl::FFGLTextureStruct* Effect::InputOf(const ffgl::ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) {
        return nullptr;
    }
    const ffgl::FFGLTextureStruct* input = frame->inputTextures[0];
    // A texture that does not cover its own picture would give maxUV outside 0..1 or a division by zero.
    if (input->Width == 0 || input->Height == 0 || input->HardwareWidth < input->Width ||
        input->HardwareHeight < input->Height) {
        return nullptr;
    }
    return input;
}

const ffgl::FFGLTextureStruct* Effect::UsableInput(const ffgl::ProcessOpenGLStruct* frame) {
    const ffgl::FFGLTextureStruct* input = InputOf(frame);
    // One of another kind, or without storage of the stated size, would draw black.
    return input && ffglex::IsUsable2DTexture(input->Handle, input->HardwareWidth, input->HardwareHeight) ? input
                                                                                                         : nullptr;
}

ffgl::FFUInt32 Effect::ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) {
    // Refused before anything changes: no frame is counted and nothing is drawn.
    if (!UsableInput(frame)) {
        return ffgl::FF_FAIL;
    }
    return Plugin::ProcessOpenGL(frame);
}

std::string Effect::GetVertexShaderText() const { return kEffectVS; }

std::string Effect::GetPreambleAddition() const {
    return "in vec2 i_uv;\n"
           "uniform sampler2D inputTexture;\n";
}

ffgl::FFUInt32 Effect::Render(ffgl::ProcessOpenGLStruct* frame) {
    const ffgl::FFGLTextureStruct* input = InputOf(frame);
    if (!input) {
        return ffgl::FF_FAIL;
    }
    shader.SetInt("inputTexture", 0);
    shader.Set("maxUV", static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth),
               static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight));
    // Hosts expect unit 0 active, no texture on it and no program bound afterwards.
    glUseProgram(shader.GetProgram());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input->Handle);
    quad.Draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return ffgl::FF_SUCCESS;
}

}  // namespace ffglqs
