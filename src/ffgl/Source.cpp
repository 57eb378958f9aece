#include "ffgl/Source.h"

#include "FfglShaders.h"

namespace ffglqs {

// The effect's vertex stage with maxUV = 1 covers the output exactly.
std::string Source::GetVertexShaderText() const { return kEffectVS; }

std::string Source::GetPreambleAddition() const { return "in vec2 i_uv;\n"; }

ffgl::FFUInt32 Source::Render(ffgl::ProcessOpenGLStruct*) {
    shader.Set("maxUV", 1.0f, 1.0f);
    // Hosts expect no program bound afterwards.
    glUseProgram(shader.GetProgram());
    quad.Draw();
    glUseProgram(0);
    return ffgl::FF_SUCCESS;
}

}  // namespace ffglqs
