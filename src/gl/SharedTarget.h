// Process-wide pool of RGBA8 targets shared by instances that draw at the same size in the same
// context. Each user fills and consumes a pooled target within one render call, so on the host's
// single render thread sharing needs no lock.
#pragma once

#include "gl/GLContext.h"
#include "gl/RenderTarget.h"

namespace fxgl {

struct SharedTarget {
    GLContextHandle context = nullptr;
    int width = 0;
    int height = 0;
    GLenum internalFormat = GL_RGBA8;
    int references = 1;
    RenderTarget target;
};

// A slot is empty or refers to one pool entry.
using SharedTargetSlot = SharedTarget*;

bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height);
void ReleaseSharedTarget(SharedTargetSlot& slot);

// Entries alive in the pool, for leak checks.
int SharedTargetCount();

}  // namespace fxgl
