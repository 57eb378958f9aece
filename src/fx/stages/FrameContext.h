// What the stages of one frame share: the settings and timing, the host's bindings and input, the
// frame's routing and the textures each stage leaves for the later ones. FXBase fills the first
// parts before the stage loop; every stage names in its header which fields it reads and which it
// writes.
#pragma once

#include <GL/glew.h>

#include "fx/FrameTiming.h"
#include "fx/FrameSettings.h"
#include "fx/Pass.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

class Stage;

struct FrameContext {
    FrameContext(const FrameSettings& settings, FrameTiming& timing, const HostBindings& host,
                 const fxgl::ScreenQuad& quad, ffglqs::Plugin& effect)
        : settings(settings), timing(timing), host(host), quad(quad), effect(effect) {}

    const FrameSettings& settings;
    FrameTiming& timing;
    const HostBindings& host;  // framebuffers and viewport to put back
    const fxgl::ScreenQuad& quad;
    ffglqs::Plugin& effect;  // its standard and parameter uniforms, for the programs built on its text
    double now = 0.0;     // host time in seconds
    float beatClock = 0.0f;

    // The host's input texture over its whole allocated extent; maxUV is the used part.
    GLuint hostTexture = 0;
    int hostTextureWidth = 0;
    int hostTextureHeight = 0;
    float maxU = 1.0f;
    float maxV = 1.0f;
    int fieldWidth = 0;
    int fieldHeight = 0;
    float fieldTexelX = 0.0f;  // fieldTexel, as every pass that samples a field receives it
    float fieldTexelY = 0.0f;
    // One transparent texel, for the samplers of facilities that are missing.
    GLuint emptyTexture = 0;

    // Written by the stages.
    GLuint input = 0;  // this frame's picture: the host's input or its stabilised copy
    GLuint revealField = 0;   // the motion-reveal trail; 0 when there is none
    GLuint maskField = 0;
    GLuint motionField = 0;   // 0 when the effect has no motion pass
    GLuint physField = 0;     // body velocity and spring displacement
    GLuint inertiaField = 0;  // the low-passed displacement on large outputs

    // The frame's routing, decided before the stages run. Where the main pass draws: the target of
    // the stage that shows its picture to the host (the presenter), or the host's framebuffer when
    // there is none; and the picture the stages after the main pass read (0 when it went straight
    // to the host).
    const fxgl::RenderTarget* mainTarget = nullptr;
    const Stage* presenter = nullptr;
    GLuint mainPicture = 0;
};

}  // namespace fx
