// Qor Alpha: finds the person in the picture on the GPU and writes it into alpha, so that effects
// after it (Qor Dotweaver's "Alpha (QorAlpha)" mask source) and the host's compositing see the
// performer cut out. Three ways to find the person share one output stage: the person network,
// a background model for a fixed camera, and a colour key.
#pragma once

#include <memory>

#include "alpha/AlphaFrame.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/BackgroundModel.h"
#include "alpha/MatteSources.h"
#include "alpha/OutputStage.h"
#include "ffgl/Effect.h"
#include "ffgl/ParamKinds.h"

namespace alpha {

class QorAlpha : public ffglqs::Effect {
public:
    QorAlpha();

protected:
    ffgl::FFUInt32 Init() override;
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
    void Clean() override;

private:
    AlphaSettings ReadSettings() const;
    // Draws every pass of Key, Background and the output stage once on a tiny picture, so that a
    // driver that generates a program's machine code at its first draw (llvmpipe) does it here and
    // not in the first frame of a mode. Leaves nothing behind.
    void WarmUp();
    // The picture unchanged into the host's framebuffer at its viewport.
    ffgl::FFUInt32 PassThrough(ffgl::ProcessOpenGLStruct* frame, const fxgl::HostBindings& host);

    AlphaPrograms programs;
    OutputStage output;
    BackgroundModel background;
    PersonMatte person;
    bool learnWasPressed = false;
    int lastMode = -1;
};

}  // namespace alpha
