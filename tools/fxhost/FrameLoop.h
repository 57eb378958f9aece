#pragma once

#include "hostkit/FrameSource.h"
#include "hostkit/EffectChain.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/InputFeed.h"
#include "hostkit/Progress.h"

#include <cstdint>
#include <functional>
#include <string>

// The loop render and sheet share: next input picture, parameter values, the host clock, one
// frame through the chain of effects, then the caller's use of the last one's output. It stops at the end of the input (or holds
// the last picture), on the first failure, or when the user interrupts.
struct FrameLoop {
    FrameSource* source = nullptr;
    EffectChain* chain = nullptr;
    Progress* progress = nullptr;
    std::int64_t frames = 0;
    std::int64_t progressBefore = 0;  // frames of the job done before this loop
    InputFeed* second = nullptr;      // a mixer's second input, fitted to the first input's size
    // The chain was created with the first picture; the loop reads the rest.
    bool holdLastPicture = false;  // when the input ends early: keep rendering its last picture
    bool warnAboutState = false;   // say once when the plugin leaves GL state changed
    std::function<FrameClock(std::int64_t frame)> clock;
    std::function<void(EffectChain&, std::int64_t frame)> applyValues;
    // Takes the rendered frame; false (with error set) stops the loop.
    std::function<bool(EffectChain&, std::int64_t frame, std::string* error)> useOutput;

    enum class Result { Done, Failed, Interrupted };
    // done: frames rendered. On Failed, error holds the message.
    Result Run(std::int64_t* done, std::string* error) const;
};
