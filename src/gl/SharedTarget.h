// Process-wide pool of RGBA8 targets shared by instances that draw at the same size in the same
// context. Each user fills and consumes a pooled target within one render call; the list itself is
// guarded, as hosts may create and destroy instances on more than one thread.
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

// Entries of a context that can no longer be trusted (its instance was abandoned elsewhere) are
// never handed out again: a later context at the same address must not receive its names.
void RetireSharedTargets(GLContextHandle context);

// Entries alive in the pool, for leak checks.
int SharedTargetCount();

}  // namespace fxgl
