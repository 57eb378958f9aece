// The plugin's messages reach the host's log callback once the host sets one through the exported
// SetLogCallback, and stop when it clears it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffgl/FFGLAbi.h"
#include "gl/Log.h"

FFGL_EXPORT void SetLogCallback(ffgl::LogCallbackFunc callback);

namespace {

std::vector<std::string> received;
void Receive(const char* message) { received.emplace_back(message); }

TEST(HostLog, MessagesReachTheHostsCallbackUntilItIsCleared) {
    received.clear();
    testing::internal::CaptureStdout();
    SetLogCallback(&Receive);
    fxgl::LogMessage("Fragment Shader error: 0:1: x");
    SetLogCallback(nullptr);
    fxgl::LogMessage("after the host let go");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(received, std::vector<std::string>{"Fragment Shader error: 0:1: x"});
    // The standard output keeps every message, with or without a host log.
    EXPECT_EQ(out, "Fragment Shader error: 0:1: x\nafter the host let go\n");
}

}  // namespace
