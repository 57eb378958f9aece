// The plugin layer's log: messages go through the shared log, which also forwards them to the
// host's log callback once the host has set one.
#pragma once

#include "ffgl/FFGLAbi.h"
#include "gl/Log.h"

namespace ffglex {

using fxgl::LogMessage;

void StoreHostLogCallback(ffgl::LogCallbackFunc callback);

}  // namespace ffglex
