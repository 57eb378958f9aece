// Diagnostic output of the plugin layer: the debugger output and the process's standard output.
#pragma once

#include <string>

#include "ffgl/FFGLAbi.h"

namespace ffglex {

// Writes one message line (shader logs). The host's log callback is stored but not used.
void LogMessage(const std::string& message);

void StoreHostLogCallback(ffgl::LogCallbackFunc callback);
ffgl::LogCallbackFunc HostLogCallback();

}  // namespace ffglex
