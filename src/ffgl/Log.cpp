#include "ffgl/Log.h"

#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ffglex {

namespace {
std::atomic<ffgl::LogCallbackFunc> hostLogCallback{nullptr};
}

void LogMessage(const std::string& message) {
#ifdef _WIN32
    OutputDebugStringA(message.c_str());
    OutputDebugStringA("\n");
#endif
    std::fputs(message.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StoreHostLogCallback(ffgl::LogCallbackFunc callback) { hostLogCallback.store(callback); }

ffgl::LogCallbackFunc HostLogCallback() { return hostLogCallback.load(); }

}  // namespace ffglex
