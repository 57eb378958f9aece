/*
 * Scopes one render pass: the constructor selects the target and shader, Texture attaches inputs,
 * and the destructor drops those inputs again, so a pass lasts exactly as long as its object.
 */
#include "fx/Pass.h"

namespace fx {

PassScope::PassScope(fxgl::ShaderProgram& passProgram, const fxgl::RenderTarget* target)
    : program(passProgram),
      framebuffer(target ? std::make_unique<ffglex::ScopedFBOBinding>(target->Framebuffer()) : nullptr),
      shader(passProgram.GetProgram()) {
    // With a null target no framebuffer is bound and the viewport is left alone, so drawing goes
    // wherever the caller's bindings point.
    if (target) {
        glViewport(0, 0, static_cast<GLsizei>(target->Width()), static_cast<GLsizei>(target->Height()));
    }
}

PassScope::~PassScope() {
    // Unbind in reverse order, then hand unit 0 back as the active unit.
    while (!textures.empty()) {
        textures.pop_back();
    }
    glActiveTexture(GL_TEXTURE0);
}

void PassScope::Texture(int unit, const char* sampler, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    textures.push_back(std::make_unique<ffglex::Scoped2DTextureBinding>(texture));
    program.SetInt(sampler, unit);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace fx
