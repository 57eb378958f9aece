/*
 * Brackets one draw pass: bind a program and perhaps a target, set textures and blending, then put
 * state back when the scope ends. HostBindings holds the framebuffers and viewport recorded from
 * the host, and PassScope uses them to leave its own target. The viewport is not restored by the
 * scope; callers do that through RestoreViewport.
 */
#include "gl/Pass.h"

#include <algorithm>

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

// Draw and read bindings can differ, and binding GL_FRAMEBUFFER replaces both, so each is put back
// separately.
void HostBindings::RestoreFramebuffers() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
}

void HostBindings::RestoreViewport() const { glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); }

PassScope::PassScope(ShaderProgram& passProgram, const RenderTarget* target, const HostBindings& hostState)
    : program(passProgram), host(hostState), ownTarget(target != nullptr) {
    // Without a target the framebuffer and viewport already bound stay in use.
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

// The bindings are recorded while the arguments are evaluated, before the other constructor binds
// the target.
PassScope::PassScope(ShaderProgram& passProgram, const RenderTarget* target)
    : PassScope(passProgram, target, Recorded()) {}

PassScope::~PassScope() {
    RestoreBlend();
    // Unbind from the highest unit down, then hand unit 0 back as the active unit.
    for (int unit = kSavedTextureUnits - 1; unit >= 0; --unit) {
        if (boundUnits & (1u << unit)) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    // A scope that bound no target leaves the framebuffers as they are.
    if (ownTarget) {
        host.RestoreFramebuffers();
    }
}

void PassScope::Texture(int unit, const char* sampler, GLuint texture) {
    // An out-of-range unit is ignored entirely, sampler uniform included; the mask has no bit to
    // remember it by.
    if (unit < 0 || unit >= kSavedTextureUnits) {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    // Units 0 and 3 give the mask 9, and the destructor unbinds just those two.
    boundUnits |= 1u << unit;
    program.SetInt(sampler, unit);
    glActiveTexture(GL_TEXTURE0);
}

void PassScope::Blend(const BlendMode& mode) {
    // A second call first undoes the previous one, so the state saved below is what held before
    // the scope's first blend and not the earlier mode.
    RestoreBlend();
    // Keeps the loops within the per-buffer arrays, whatever count the mode asks for.
    blendBuffers = std::clamp(mode.buffers, 0, BlendMode::kMaxBuffers);
    for (int i = 0; i < blendBuffers; ++i) {
        const auto buffer = static_cast<GLuint>(i);
        BlendEquation& saved = savedEquations[i];
        GLint value[6] = {};
        // Blending is saved and set per draw buffer, since each may have its own switch, equation
        // and factors.
        savedOn[i] = glIsEnabledi(GL_BLEND, buffer) == GL_TRUE;
        glGetIntegeri_v(GL_BLEND_EQUATION_RGB, buffer, &value[0]);
        glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, buffer, &value[1]);
        glGetIntegeri_v(GL_BLEND_SRC_RGB, buffer, &value[2]);
        glGetIntegeri_v(GL_BLEND_DST_RGB, buffer, &value[3]);
        glGetIntegeri_v(GL_BLEND_SRC_ALPHA, buffer, &value[4]);
        glGetIntegeri_v(GL_BLEND_DST_ALPHA, buffer, &value[5]);
        saved = {static_cast<GLenum>(value[0]), static_cast<GLenum>(value[1]), static_cast<GLenum>(value[2]),
                 static_cast<GLenum>(value[3]), static_cast<GLenum>(value[4]), static_cast<GLenum>(value[5])};
        const BlendEquation& wanted = mode.equations[i];
        glEnablei(GL_BLEND, buffer);
        glBlendEquationSeparatei(buffer, wanted.rgb, wanted.alpha);
        glBlendFuncSeparatei(buffer, wanted.srcRgb, wanted.dstRgb, wanted.srcAlpha, wanted.dstAlpha);
    }
}

void PassScope::RestoreBlend() {
    for (int i = 0; i < blendBuffers; ++i) {
        const auto buffer = static_cast<GLuint>(i);
        const BlendEquation& saved = savedEquations[i];
        glBlendEquationSeparatei(buffer, saved.rgb, saved.alpha);
        glBlendFuncSeparatei(buffer, saved.srcRgb, saved.dstRgb, saved.srcAlpha, saved.dstAlpha);
        // Blend switched every one of these buffers on, so only those that were off need changing
        // back.
        if (!savedOn[i]) {
            glDisablei(GL_BLEND, buffer);
        }
    }
    // Makes a repeated call do nothing, as when the destructor follows an explicit restore.
    blendBuffers = 0;
}

}  // namespace fxgl
