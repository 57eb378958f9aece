// Everything a frame reads from the effect's configuration and parameters, read once at the top of
// Render: no stage reads a parameter by itself.
#pragma once

#include "fx/memory/MemoryRules.h"

namespace fx {

// Fixed by the effect's constructor (ComposeEffect and the Enable... calls).
struct EffectConfig {
    bool motionField = false;     // the framework's motion pass runs
    bool motionReveal = false;    // the motion reveal may be asked for
    bool genericInertia = false;  // the main wrapper displaces the picture with the moving body
    bool make3D = false;          // the studio look and its parameter
    bool brandOverlay = false;
    int autoMaterial = 0;         // the debris preset "Auto" picks
    MemorySettings memory;
};

struct FrameSettings {
    EffectConfig config;

    // The framework's parameters as the frame's snapshot gives them, one member per row of
    // FrameworkParams(), which also gives the default of a row the effect lacks.
    float motionMode = 0.0f;
    float motion = 1.0f;
    float motionSens = 0.6f;
    float motionDecay = 0.92f;
    float studio = 0.0f;
    float debris = 0.0f;  // debris amount; the layer also needs a material
    float collide = 1.0f;
    float ground = 1.0f;
    float material = 0.0f;
    float edgeSmooth = 0.8f;
    float inertia = 1.0f;
    float scope = 1.0f;
    float maskSource = 0.0f;
    float lumaKey = 0.12f;
    float renderScaleOption = 0.0f;

    // Made from those.
    float maskMode = 0.0f;  // 2 ("Full Frame" scope) or the mask source
    bool personScope = true;
    bool reveal = false;  // the motion reveal is asked for this frame
    bool hasDelay = false;  // the effect has a "Delay" parameter, which paces the echo captures
    float delay = 0.0f;

    // The render size: the host viewport times the render scale, within the context's limits.
    int viewportWidth = 0;
    int viewportHeight = 0;
    float renderScale = 1.0f;
    int renderWidth = 0;
    int renderHeight = 0;
    // Generic inertia on an output this large smooths the displacement in a pass of its own.
    bool largeOutput = false;
};

}  // namespace fx
