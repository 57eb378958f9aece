// One stage of the framework's frame: it owns its programs and targets, says from the frame's
// settings whether it runs, and runs from the frame context. The frame is the ordered list of
// stages in FXBase; a stage reads what earlier stages wrote into the context and writes its own
// outputs there.
//
// Resources: made in GL initialisation or on first use in a frame, released by Release() with
// the context current (the instance's Clean). Destructors of the wrappers only check.
#pragma once

#include "fx/FrameSettings.h"
#include "fx/FrameworkParams.h"
#include "fx/stages/FrameContext.h"

#include <string>
#include <vector>

namespace fx {

// What GL initialisation gives every stage: the effect's configuration and its composed texts.
struct StageSetup {
    const EffectConfig& config;
    std::string vertexText;  // the effect's vertex shader, for programs of its shader library
    std::string stateText;   // full fragment texts of the memory pass and the pre-pass, when enabled
    std::string preText;
};

class Stage {
public:
    virtual ~Stage() = default;

    // Compiles the stage's programs, in GL initialisation; false fails the initialisation.
    virtual bool Init(const StageSetup& /*setup*/) { return true; }
    // For stages with targets at the analysis field's size: makes them anew at this size, every
    // history starting over.
    virtual bool ResizeFields(int /*width*/, int /*height*/, const EffectConfig& /*config*/) { return true; }

    // The parameters the stage adds to every effect, as rows of the framework's table (without a
    // FrameSettings member). Hosts list them after the table's, in the order of the stage list, so
    // a new stage goes after every stage that has rows of its own and existing indices stay.
    virtual std::vector<FrameworkParam> Params() const { return {}; }
    // Once per frame, before the frame is routed: the values of those rows in their order, from the
    // frame's snapshot (a row the effect lacks gives its default). The stage keeps them for
    // Enabled and Run.
    virtual void ReadParams(const std::vector<float>& /*values*/) {}

    // Whether the stage runs this frame. Run may still skip on a missing resource; the frame goes on.
    virtual bool Enabled(const FrameSettings& settings) const = 0;
    // For a stage after the main pass that shows the main pass's picture to the host: makes what it
    // needs for this frame and gives the target the main pass is to draw into; null when it cannot
    // this frame. FXBase asks before any stage runs (the routing of the frame, in the context); the
    // stages never ask each other.
    virtual const fxgl::RenderTarget* PictureTarget(FrameContext& /*frame*/) { return nullptr; }
    virtual void Run(FrameContext& frame) = 0;
    // On a frame the stage does not run: what it still leaves to later stages (a kept field).
    virtual void Skip(FrameContext& /*frame*/) {}
    // Programs and targets, with the context current.
    virtual void Release() = 0;
    // The stage's own name, under which the pass timer reports its GPU time.
    virtual const char* Name() const = 0;
    // The reported label its time is also added to; several stages may share one ("fields").
    virtual const char* TimerLabel() const { return Name(); }
};

}  // namespace fx
