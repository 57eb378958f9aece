/*
 * Passes the host's callback to the shared log as sink.
 */
#include "ffgl/Log.h"

namespace ffglex {

void StoreHostLogCallback(ffgl::LogCallbackFunc callback) { fxgl::SetLogSink(callback); }

}  // namespace ffglex
