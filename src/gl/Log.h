// Diagnostic output shared by every layer: the debugger output and the process's standard output.
#pragma once

#include <string>

namespace fxgl {

// Writes one message line (shader logs).
void LogMessage(const std::string& message);

}  // namespace fxgl
