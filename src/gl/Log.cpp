#include "gl/Log.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fxgl {

void LogMessage(const std::string& message) {
#ifdef _WIN32
    OutputDebugStringA(message.c_str());
    OutputDebugStringA("\n");
#endif
    std::fputs(message.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace fxgl
