/*
 * Draws one quad that samples two host textures, the destination on unit 0 and the source on unit
 * 1. The same input check guards both the entry point and Render, so neither reads a texture
 * record before it has been tested. Each input's used share of its allocation reaches the shader
 * as a separate scale.
 */
#include "ffgl/Mixer.h"

#include "FfglShaders.h"

namespace ffglqs {

namespace {

// The size tests also keep SetMaxUV in range: no division by zero, and no ratio above 1.
bool Usable(const ffgl::FFGLTextureStruct* input) {
    return input && input->Width > 0 && input->Height > 0 && input->HardwareWidth >= input->Width &&
           input->HardwareHeight >= input->Height && glIsTexture(input->Handle);
}

// The order matters: count and array are tested before elements are read. Inputs beyond the second
// are ignored.
bool BothInputsUsable(const ffgl::ProcessOpenGLStruct* frame) {
    return frame && frame->numInputTextures >= 2 && frame->inputTextures && Usable(frame->inputTextures[0]) &&
           Usable(frame->inputTextures[1]);
}

// For 1920 x 1080 used of 2048 x 1080 allocated, this sets 0.9375 and 1.0.
void SetMaxUV(fxgl::ShaderProgram& shader, const char* name, const ffgl::FFGLTextureStruct& input) {
    shader.Set(name, static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
               static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
}

}  // namespace

ffgl::FFUInt32 Mixer::ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) {
    // Refused before anything changes, as an effect refuses a missing input.
    if (!BothInputsUsable(frame)) {
        return ffgl::FF_FAIL;
    }
    return Plugin::ProcessOpenGL(frame);
}

// One vertex stage for both inputs: i_uv spans 0..1 and each input scales it by its own maxUV.
std::string Mixer::GetVertexShaderText() const { return kEffectVS; }

std::string Mixer::GetPreambleAddition() const {
    return "in vec2 i_uv;\n"
           "uniform sampler2D textureDest;\n"
           "uniform sampler2D textureSrc;\n"
           "uniform vec2 maxUVDest;\n"
           "uniform vec2 maxUVSrc;\n"
           "#define i_uv_dest (i_uv * maxUVDest)\n"
           "#define i_uv_src (i_uv * maxUVSrc)\n";
}

ffgl::FFUInt32 Mixer::Render(ffgl::ProcessOpenGLStruct* frame) {
    if (!BothInputsUsable(frame)) {
        return ffgl::FF_FAIL;
    }
    const ffgl::FFGLTextureStruct& dest = *frame->inputTextures[0];
    const ffgl::FFGLTextureStruct& src = *frame->inputTextures[1];
    // Left at 1 so that the scaling happens once, in the i_uv_dest and i_uv_src macros.
    shader.Set("maxUV", 1.0f, 1.0f);
    SetMaxUV(shader, "maxUVDest", dest);
    SetMaxUV(shader, "maxUVSrc", src);
    // Sampler uniforms hold unit numbers and must match the units bound below.
    shader.SetInt("textureDest", 0);
    shader.SetInt("textureSrc", 1);
    glUseProgram(shader.GetProgram());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, src.Handle);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, dest.Handle);
    quad.Draw();
    glUseProgram(0);
    // Hosts expect no program, no texture left on the units we used and unit 0 active.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return ffgl::FF_SUCCESS;
}

}  // namespace ffglqs
