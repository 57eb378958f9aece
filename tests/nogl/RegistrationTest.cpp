// A library that registers two plugins offers none, and says why when it is loaded, instead of
// letting whichever static object ran last win.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ffgl/FFGLAbi.h"

namespace {

TEST(Registration, TwoRegistrationsInOneLibraryFailLoudly) {
    testing::internal::CaptureStdout();
    void* library = dlopen(FX_TWO_REGISTRATIONS_PATH, RTLD_NOW | RTLD_LOCAL);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(said.find("two plugins registered"), std::string::npos) << said;
    EXPECT_NE(said.find("\"First\""), std::string::npos) << said;
    EXPECT_NE(said.find("\"Second\""), std::string::npos) << said;

    auto plugMain = reinterpret_cast<ffgl::PlugMainFunc>(dlsym(library, "plugMain"));
    ASSERT_NE(plugMain, nullptr);
    for (ffgl::FFUInt32 code : {ffgl::FF_GET_INFO, ffgl::FF_GET_EXTENDED_INFO}) {
        const ffgl::FFMixed answer = plugMain(code, ffgl::MakeMixed(0u), nullptr);
        EXPECT_TRUE(answer.PointerValue == nullptr || answer.UIntValue == ffgl::FF_FAIL) << "code " << code;
    }
    // Left loaded: the layer's process-lifetime state is reachable only through the library's statics.
}

}  // namespace
