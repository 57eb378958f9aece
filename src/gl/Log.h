// Diagnostic output shared by every layer: the debugger output, the process's standard output and,
// once the host has given one, the host's log callback.
#pragma once

#include <string>

namespace fxgl {

// Receives every message as one line without its newline; set by the plugin layer to the host's log.
using LogSink = void (*)(const char* message);

// Writes one message line (shader logs, stages switched off).
void LogMessage(const std::string& message);
// The host's log; null stops forwarding. Process-wide, as the host's callback is.
void SetLogSink(LogSink sink);

}  // namespace fxgl
