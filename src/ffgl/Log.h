// The plugin layer's log: messages go through the shared log; the host's log callback is stored
// but not used.
#pragma once

#include "ffgl/FFGLAbi.h"
#include "gl/Log.h"

namespace ffglex {

using fxgl::LogMessage;

void StoreHostLogCallback(ffgl::LogCallbackFunc callback);
ffgl::LogCallbackFunc HostLogCallback();

}  // namespace ffglex
