#include "gl/Log.h"

#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fxgl {

namespace {
// Set from whichever thread the host registers on, read on the render thread.
std::atomic<LogSink> hostSink{nullptr};
}  // namespace

void SetLogSink(LogSink sink) { hostSink.store(sink); }

void LogMessage(const std::string& message) {
#ifdef _WIN32
    OutputDebugStringA(message.c_str());
    OutputDebugStringA("\n");
#endif
    std::fputs(message.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (const LogSink sink = hostSink.load()) {
        sink(message.c_str());
    }
}

}  // namespace fxgl
