// Identity of the GL context that is current on this thread, used to key process-wide caches.
#pragma once

namespace fxgl {

using GLContextHandle = const void*;

// Null when no context is current or the platform cannot tell; all such callers then share one key.
GLContextHandle CurrentGLContext();

}  // namespace fxgl
