/*
 * Runs one GL pass as a scope and leaves the bindings in a known state. The constructor binds the
 * target, if any, and the program; Texture binds inputs and notes their units; the destructor
 * unbinds them and puts the host's framebuffers back. The viewport is not put back, so a caller
 * that needs the host's must call RestoreViewport.
 */
#include "gl/Pass.h"

namespace fxgl {

void HostBindings::Record() {
    GLint draw = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, viewport);
    drawFramebuffer = static_cast<GLuint>(draw);
    readFramebuffer = static_cast<GLuint>(read);
}

void HostBindings::RestoreFramebuffers() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
}

void HostBindings::RestoreViewport() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }

PassScope::PassScope(ShaderProgram& passProgram, const RenderTarget* target, const HostBindings& hostState)
    : program(passProgram), host(hostState), ownTarget(target != nullptr) {
    if (target) {
        glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer());
        glViewport(0, 0, static_cast<GLsizei>(target->Width()), static_cast<GLsizei>(target->Height()));
    }
    glUseProgram(passProgram.GetProgram());
}

namespace {

HostBindings Recorded() {
    HostBindings bindings;
    bindings.Record();
    return bindings;
}

}  // namespace

// The bindings are recorded before the other constructor binds the target, and kept as a copy in
// host.
PassScope::PassScope(ShaderProgram& passProgram, const RenderTarget* target)
    : PassScope(passProgram, target, Recorded()) {}

PassScope::~PassScope() {
    // Unbind from the highest unit down, then hand unit 0 back as the active unit.
    for (int unit = kSavedTextureUnits - 1; unit >= 0; --unit) {
        // With units 0 and 3 used boundUnits is 9, so unit 3 is unbound first, then unit 0.
        if (boundUnits & (1u << unit)) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    if (ownTarget) {
        host.RestoreFramebuffers();
    }
}

void PassScope::Texture(int unit, const char* sampler, GLuint texture) {
    if (unit < 0 || unit >= kSavedTextureUnits) {
        // An ignored unit also leaves its sampler uniform unset.
        return;
    }
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    boundUnits |= 1u << unit;
    program.SetInt(sampler, unit);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace fxgl
