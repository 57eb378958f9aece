// A host with two threads: the render thread creates, renders and destroys instances while an
// interface thread sets parameters and reads their texts, with live and stale handles alike. Run
// under ThreadSanitizer in CI (scripts/test.sh); here it must not crash and every text must read.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "TestRenamer.h"
#include "ffgl/FFGLAbi.h"
#include "hostkit/PluginLibrary.h"

using namespace ffgl;

FFGL_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

FFMixed Call(FFUInt32 code, FFMixed in, FFInstanceID id = nullptr) { return plugMain(code, in, id); }
FFMixed Ptr(const void* p) { return MakeMixed(const_cast<void*>(p)); }

TEST(HardeningThreads, InterfaceThreadCallsWhileInstancesComeAndGo) {
    FX_REQUIRE_GL();
    constexpr int kCycles = 6;
    constexpr int kSlots = 3;
    std::atomic<FFInstanceID> handles[kSlots];
    for (auto& h : handles) h.store(nullptr);
    std::atomic<bool> done{false};
    std::atomic<long> answered{0}, texts{0};

    // The interface thread: parameter values, texts, time and beat for whatever handles it sees.
    std::thread ui([&] {
        std::vector<FFInstanceID> seen;
        unsigned round = 0;
        while (!done.load()) {
            for (auto& slot : handles) {
                if (FFInstanceID id = slot.load()) seen.push_back(id);
            }
            if (seen.size() > 16) seen.erase(seen.begin(), seen.begin() + 8);
            for (FFInstanceID id : seen) {
                const FFUInt32 index = round % 22;
                float value = float(round % 7) * 0.37f;
                FFUInt32 bits = 0;
                std::memcpy(&bits, &value, sizeof(bits));
                SetParameterStruct request{index, MakeMixed(bits)};
                answered += Call(FF_SET_PARAMETER, Ptr(&request), id).UIntValue == FF_SUCCESS ? 1 : 0;
                Call(FF_GET_PARAMETER, MakeMixed(index), id);
                const FFMixed text = Call(FF_GET_PARAMETER_DISPLAY, MakeMixed(index), id);
                if (text.UIntValue != FF_FAIL && text.PointerValue) {
                    // Read it whole, as a host copies it.
                    texts += std::strlen(static_cast<const char*>(text.PointerValue)) > 0 ? 1 : 0;
                }
                char buffer[64] = {};
                GetStringStruct name{index, {buffer, sizeof(buffer) - 1}};
                Call(FF_GET_PARAM_DISPLAY_NAME, Ptr(&name), id);
                const double seconds = round / 60.0;
                Call(FF_SET_TIME, Ptr(&seconds), id);
                const SetBeatinfoStruct beat{120.0f, float(round % 10) / 10.0f};
                Call(FF_SET_BEATINFO, Ptr(&beat), id);
                Call(FF_GET_PARAMETER_NAME, MakeMixed(index));
            }
            ++round;
            // An interface thread polls; it does not spin.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The render thread owns the context: instances are made, drawn and released in turn.
    std::vector<unsigned char> card(16 * 16 * 4, 200);
    const GLuint input = fxtest::MakeTexture8(16, 16, card);
    GLuint output = 0, framebuffer = 0;
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    glViewport(0, 0, 16, 16);
    FFGLTextureStruct record{16, 16, 16, 16, input};
    FFGLTextureStruct* inputs[] = {&record};
    ProcessOpenGLStruct frame{1, inputs, framebuffer};
    const FFGLViewportStruct viewport{0, 0, 16, 16};
    int rendered = 0;
    const auto start = std::chrono::steady_clock::now();
    double instantiateSeconds = 0.0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto& slot = handles[cycle % kSlots];
        if (FFInstanceID old = slot.exchange(nullptr)) {
            EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, MakeMixed(0u), old).UIntValue, FF_SUCCESS);
        }
        const auto before = std::chrono::steady_clock::now();
        const FFMixed made = Call(FF_INSTANTIATE_GL, Ptr(&viewport));
        instantiateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        ASSERT_NE(made.PointerValue, nullptr);
        ASSERT_NE(made.UIntValue, FF_FAIL);
        slot.store(made.PointerValue);
        for (auto& h : handles) {
            if (FFInstanceID id = h.load()) rendered += Call(FF_PROCESS_OPENGL, Ptr(&frame), id).UIntValue == FF_SUCCESS;
        }
    }
    for (auto& slot : handles) {
        if (FFInstanceID id = slot.exchange(nullptr)) {
            EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, MakeMixed(0u), id).UIntValue, FF_SUCCESS);
        }
    }
    done = true;
    ui.join();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &output);
    fxtest::DeleteTexture(input);
    EXPECT_GE(rendered, kCycles);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ threads  ] " << total << " s, " << instantiateSeconds << " s instantiating; " << rendered << " frames; " << answered.load() << " parameter calls accepted, "
              << texts.load() << " texts read" << std::endl;
}

// The render thread renames a parameter every frame while the interface thread reads its display
// name: every name read must be one the plugin gave, whole. Frames go on until the reader has read
// many names, so the two threads overlap without either waiting on a clock.
TEST(HardeningThreads, DisplayNameReadWhileTheRenderThreadRenames) {
    FX_REQUIRE_GL();
    // Kept mapped until the process ends, as the shared test support keeps the other plugins.
    dlopen(FX_RENAMER_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    PluginLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(FX_RENAMER_PATH, &error)) << error;
    ASSERT_TRUE(library.InitialiseV2());
    const FFGLViewportStruct viewport{0, 0, 8, 8};
    const FFInstanceID id = library.InstantiateGL(viewport);
    ASSERT_NE(id, nullptr);

    constexpr long kReads = 2000;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, unknown{0};
    std::thread ui([&] {
        while (!done.load()) {
            const auto name = library.ParameterDisplayName(id, 0);
            if (!name) continue;
            bool known = false;
            for (const char* candidate : fxtest::kRenamerNames) known = known || *name == candidate;
            unknown += known ? 0 : 1;
            ++reads;
            std::this_thread::yield();
        }
    });

    const GLuint input = fxtest::MakeTexture8(8, 8, std::vector<unsigned char>(8 * 8 * 4, 100));
    FFGLTextureStruct record{8, 8, 8, 8, input};
    FFGLTextureStruct* inputs[] = {&record};
    GLuint output = 0, framebuffer = 0;
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    glViewport(0, 0, 8, 8);
    ProcessOpenGLStruct frame{1, inputs, framebuffer};
    long frames = 0;
    bool rendered = true;
    while (rendered && (reads.load() < kReads || frames < 64)) {
        rendered = library.ProcessOpenGL(id, frame);
        ++frames;
    }
    done = true;
    ui.join();
    EXPECT_TRUE(rendered);
    EXPECT_TRUE(library.DeinstantiateGL(id));
    library.Deinitialise();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &output);
    fxtest::DeleteTexture(input);
    EXPECT_EQ(unknown.load(), 0) << "names read torn or stale beyond the plugin's own";
    EXPECT_GE(reads.load(), kReads);
}

}  // namespace
