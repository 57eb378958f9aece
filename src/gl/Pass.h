// One pass: a program, its input textures on their units, its uniforms and one target. Every pass
// of the framework and of the debris layer is one of these.
// The frame records the host's bindings once (HostBindings); a pass puts those back when it ends
// instead of asking GL what was bound, and allocates nothing.
#pragma once

#include <GL/glew.h>

#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "gl/TextureUnits.h"

namespace fxgl {

// The host's framebuffer bindings and viewport at the start of a render call.
struct HostBindings {
    GLuint drawFramebuffer = 0;
    GLuint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};

    // The frame's only state queries.
    void Record();
    void RestoreFramebuffers() const;
    void RestoreViewport() const;
};

// How a pass combines what it draws with what its target holds, draw buffer by draw buffer. A pass
// that states no mode replaces every texel it draws: the host-state guard turns blending off for
// the whole host call.
struct BlendEquation {
    GLenum rgb = GL_FUNC_ADD;
    GLenum alpha = GL_FUNC_ADD;
    GLenum srcRgb = GL_ONE;
    GLenum dstRgb = GL_ZERO;
    GLenum srcAlpha = GL_ONE;
    GLenum dstAlpha = GL_ZERO;
};
struct BlendMode {
    static constexpr int kMaxBuffers = 4;
    int buffers = 0;  // draw buffers 0..buffers-1 blend, each by its own equation
    BlendEquation equations[kMaxBuffers];
};

class PassScope {
public:
    // Into target at its own size; with no target, into the bound framebuffer at the current viewport.
    // The host's framebuffers are bound again when a pass with a target ends.
    PassScope(ShaderProgram& program, const RenderTarget* target, const HostBindings& host);
    // Outside a frame: asks GL for the bindings to put back.
    PassScope(ShaderProgram& program, const RenderTarget* target);
    ~PassScope();
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

    // Units outside the texture-unit table's range (what the host-state guard restores) are ignored.
    void Texture(int unit, const char* sampler, GLuint texture);
    void Texture(int unit, const char* sampler, const RenderTarget& target, int colour = 0) {
        Texture(unit, sampler, target.Texture(colour));
    }
    void Uniform(const char* name, float x) { program.Set(name, x); }
    void Uniform(const char* name, float x, float y) { program.Set(name, x, y); }
    void UniformInt(const char* name, int value) { program.SetInt(name, value); }
    void Draw(const ScreenQuad& quad) { quad.Draw(); }
    // The pass blends by this mode; what the draw buffers had (switch, factors, equations) is put
    // back when the pass ends.
    void Blend(const BlendMode& mode);

private:
    void RestoreBlend();

    ShaderProgram& program;
    HostBindings host;
    bool ownTarget = false;
    unsigned boundUnits = 0;  // bit per texture unit this pass bound
    int blendBuffers = 0;     // draw buffers whose blending Blend changed
    BlendEquation savedEquations[BlendMode::kMaxBuffers];
    bool savedOn[BlendMode::kMaxBuffers] = {};
};

}  // namespace fxgl
