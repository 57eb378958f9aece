/*
 * Drives the chain of effects over a run of frames, while callbacks supply the clock, the
 * parameter values and the use of the output. Within a frame the order matters: the first input is
 * set before the second, which is sized from it, and both come before the values and the
 * rendering.
 */
#include "FrameLoop.h"

#include "CliSupport.h"
#include "JobSupport.h"

// The clock, useOutput and progress are used unchecked and must be set; second and applyValues may
// stay empty.
FrameLoop::Result FrameLoop::Run(std::int64_t* done, std::string* error) const {
    *done = 0;
    bool stateWarned = false;
    Image input;
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        if (frame > 0) {
            // False with an empty error means the end of the input, so error must be empty on
            // entry.
            if (source->Next(&input, error)) {
                if (!chain->SetInput(0, input, error, source->Opaque())) return Result::Failed;
            } else if (!error->empty()) {
                return Result::Failed;
            } else if (!holdLastPicture) {
                break;  // the input ended before the frame count
            }
        }
        if (second) {
            Image other;
            const ffgl::FFGLTextureStruct& first = chain->InputRecord();
            if (!second->Next(static_cast<int>(first.Width), static_cast<int>(first.Height), &other, error) ||
                !chain->SetInput(1, other, error))
                return Result::Failed;
        }
        if (applyValues) applyValues(*chain, frame);
        if (!chain->RenderFrame(clock(frame), error)) return Result::Failed;
        // Once is enough: the same leak usually repeats every frame.
        if (warnAboutState && !stateWarned && !chain->LastStateDiff().empty()) {
            progress->Finish();
            Warn("the plugin changed GL state it must hand back (frame " + std::to_string(frame) + "):\n" +
                 chain->LastStateDiff());
            stateWarned = true;
        }
        if (!useOutput(*chain, frame, error)) return Result::Failed;
        // Counted only once useOutput has accepted the frame.
        ++*done;
        progress->SetStatus(chain->StatusText());
        progress->Update(progressBefore + *done);
        if (Interrupted()) return Result::Interrupted;
    }
    return Interrupted() ? Result::Interrupted : Result::Done;
}
