// Bindings the memory stages and the main pass share: the effect's uniforms on a program of the
// effect's shader library, and the transparent texel a sampler reads when its facility is missing.
#pragma once

#include <GL/glew.h>

#include "fx/Pass.h"
#include "fx/stages/FrameContext.h"
#include "gl/ShaderProgram.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

// The effect's standard and parameter uniforms, as the main program gets them, into program.
void SendEffectUniforms(fxgl::ShaderProgram& program, const ffglqs::Plugin& effect);
// A facility whose target is missing: its sampler reads transparent black rather than unit 0's
// input, or an unbound unit, which some drivers read as opaque black.
void BindEmpty(PassScope& pass, const fxgl::ShaderProgram& program, int unit, const char* sampler, GLuint empty);
// The frame's inputs of the pre-pass and the memory pass, after the effect's uniforms.
void BindSideInputs(PassScope& pass, const fxgl::ShaderProgram& program, const FrameContext& frame);

}  // namespace fx
