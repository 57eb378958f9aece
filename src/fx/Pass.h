// One framework pass: a program, its input textures on their units, its uniforms and one target.
// Everything it binds is unbound or restored when the pass ends.
#pragma once

#include <memory>
#include <vector>

#include "ffgl/ScopedBindings.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

class PassScope {
public:
    // Into target at its own size; with no target, into the bound framebuffer at the current viewport.
    PassScope(fxgl::ShaderProgram& program, const fxgl::RenderTarget* target);
    ~PassScope();
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

    void Texture(int unit, const char* sampler, GLuint texture);
    void Texture(int unit, const char* sampler, const fxgl::RenderTarget& target) {
        Texture(unit, sampler, target.Texture());
    }
    void Uniform(const char* name, float x) { program.Set(name, x); }
    void Uniform(const char* name, float x, float y) { program.Set(name, x, y); }
    void UniformInt(const char* name, int value) { program.SetInt(name, value); }
    void Draw(const fxgl::ScreenQuad& quad) { quad.Draw(); }

private:
    fxgl::ShaderProgram& program;
    std::unique_ptr<ffglex::ScopedFBOBinding> framebuffer;
    ffglex::ScopedShaderBinding shader;
    std::vector<std::unique_ptr<ffglex::Scoped2DTextureBinding>> textures;
};

}  // namespace fx
