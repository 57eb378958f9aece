// The host's GL state around every plugin call that draws or owns GL objects. Hosts do not always
// keep the FFGL state contract (blending, scissor, a pixel-unpack buffer or a sampler object left
// bound), so the guard records what the host had, sets what the plugin's passes assume and gives
// the host's state back exactly when the call ends, whatever the plugin left bound.
#pragma once

#include <GL/glew.h>

#include "ffgl/FFGLAbi.h"
#include "gl/TextureUnits.h"

namespace ffglex {

class HostGLStateGuard {
public:
    // Units 0..15 cover every texture unit a pass of this plugin binds (gl/TextureUnits.h).
    static constexpr int kUnits = 16;
    // Colour masks and blending (switch, factors, equations) are per draw buffer; hosts use a
    // handful at most.
    static constexpr int kDrawBuffers = 8;

    HostGLStateGuard();
    ~HostGLStateGuard();
    HostGLStateGuard(const HostGLStateGuard&) = delete;
    HostGLStateGuard& operator=(const HostGLStateGuard&) = delete;

private:
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint program = 0;
    GLint activeTexture = GL_TEXTURE0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint packBuffer = 0;
    GLint unpackBuffer = 0;
    GLint packAlignment = 4;
    GLint unpackAlignment = 4;
    GLint unpackRowLength = 0;
    GLint unpackSkipRows = 0;
    GLint unpackSkipPixels = 0;
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    int drawBuffers = 1;
    GLboolean blend[kDrawBuffers] = {};
    // Per draw buffer: RGB and alpha equation, then source and destination factors of RGB and alpha.
    GLint blendEquation[kDrawBuffers][6] = {};
    GLboolean colourMask[kDrawBuffers][4] = {};
    GLboolean scissor = GL_FALSE;
    GLboolean cullFace = GL_FALSE;
    GLboolean depthTest = GL_FALSE;
    GLboolean stencilTest = GL_FALSE;
    GLboolean framebufferSrgb = GL_FALSE;
    GLboolean rasterizerDiscard = GL_FALSE;
    GLboolean colourLogicOp = GL_FALSE;
    GLboolean alphaToCoverage = GL_FALSE;
    GLboolean sampleCoverage = GL_FALSE;
    GLboolean sampleMask = GL_FALSE;
    GLint textures[kUnits] = {};
    GLint samplers[kUnits] = {};
};

static_assert(HostGLStateGuard::kUnits == fxgl::kSavedTextureUnits,
              "the guard restores every unit of the texture-unit table");

// Size limits of the current context, read once per call that needs them.
struct GLLimits {
    int maxTextureSize = 0;
    int maxViewportWidth = 0;
    int maxViewportHeight = 0;
};
GLLimits CurrentGLLimits();

// True when a GL context is current on this thread (the call is answered without one).
bool AnyGLContextCurrent();

// True when texture names a 2D texture whose level 0 is at least width x height. Other kinds
// (3D, cube map, array, multisample, rectangle) and names without storage are refused without
// leaving a GL error behind. Changes the binding of GL_TEXTURE_2D on the active unit; call it under
// a HostGLStateGuard.
bool IsUsable2DTexture(GLuint texture, ffgl::FFUInt32 width, ffgl::FFUInt32 height);

}  // namespace ffglex
