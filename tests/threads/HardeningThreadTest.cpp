// A host with two threads: the render thread creates, renders and destroys instances while an
// interface thread sets parameters, reads them back and reads their texts. One instance lives
// through the whole run, so every call the interface thread makes on it is valid: each must succeed
// and read back what was set, as a host's controls expect. The other instances come and go; calls on
// their stale handles may fail but must never crash. Run under ThreadSanitizer by scripts/test.sh.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// What the render thread hands a plugin each frame: a grey square input and a framebuffer of the
// same size, bound with its viewport; released by the render thread when the test ends.
struct HostFrame {
    HostFrame(int size, unsigned char grey)
        : input(fxtest::MakeTexture8(size, size, std::vector<unsigned char>(size * size * 4, grey))),
          record{static_cast<FFUInt32>(size), static_cast<FFUInt32>(size), static_cast<FFUInt32>(size),
                 static_cast<FFUInt32>(size), input} {
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        glViewport(0, 0, size, size);
        frame = ProcessOpenGLStruct{1, inputs, framebuffer};
    }
    ~HostFrame() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &output);
        fxtest::DeleteTexture(input);
    }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    GLuint input = 0, output = 0, framebuffer = 0;
    FFGLTextureStruct record;
    FFGLTextureStruct* inputs[1] = {&record};
    ProcessOpenGLStruct frame{};
};

float FloatOf(FFMixed m) {
    float value = 0.0f;
    std::memcpy(&value, &m.UIntValue, sizeof(value));
    return value;
}

FFMixed MixedOf(float value) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return MakeMixed(bits);
}

// The render thread's progress: the interface thread makes one round of calls per step it sees, so
// both threads run at once without either sleeping or spinning.
class Steps {
public:
    void Advance() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++step;
        }
        changed.notify_all();
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
    // Waits for a step after *seen; false once the render thread finished and every step was seen.
    bool WaitPast(long* seen) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step > *seen || done; });
        if (step == *seen) return false;
        *seen = step;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    long step = 0;
    bool done = false;
};

// A value inside the parameter's advertised range that the parameter keeps exactly: a whole number
// for switches and options, a fraction of the range otherwise.
float ValidValue(FFUInt32 index, unsigned round) {
    GetRangeStruct range{index, {0.0f, 0.0f}};
    EXPECT_EQ(Call(FF_GET_RANGE, Ptr(&range)).UIntValue, FF_SUCCESS) << "range of " << index;
    const FFUInt32 type = Call(FF_GET_PARAMETER_TYPE, MakeMixed(index)).UIntValue;
    const float lo = range.range.min, hi = range.range.max;
    const bool whole = type == FF_TYPE_BOOLEAN || type == FF_TYPE_OPTION || type == FF_TYPE_INTEGER;
    if (whole) return lo + static_cast<float>(round % (static_cast<unsigned>(hi - lo) + 1));
    return lo + (hi - lo) * static_cast<float>(round % 7) / 6.0f;
}

TEST(HardeningThreads, InterfaceThreadCallsWhileInstancesComeAndGo) {
    FX_REQUIRE_GL();
    constexpr int kCycles = 6;
    constexpr int kSlots = 3;
    const FFGLViewportStruct viewport{0, 0, 16, 16};
    const FFMixed made = Call(FF_INSTANTIATE_GL, Ptr(&viewport));
    ASSERT_NE(made.UIntValue, FF_FAIL);
    const FFInstanceID steady = made.PointerValue;
    const FFUInt32 params = Call(FF_GET_NUM_PARAMETERS, MakeMixed(0u)).UIntValue;
    ASSERT_GT(params, 0u);

    std::atomic<FFInstanceID> handles[kSlots];
    for (auto& h : handles) h.store(nullptr);
    Steps steps;
    unsigned rounds = 0;

    std::thread ui([&] {
        std::vector<FFInstanceID> seen;
        long step = 0;
        while (steps.WaitPast(&step)) {
            // The live instance: every call is valid.
            const FFUInt32 index = rounds % params;
            const FFUInt32 type = Call(FF_GET_PARAMETER_TYPE, MakeMixed(index)).UIntValue;
            const float value = ValidValue(index, rounds);
            SetParameterStruct request{index, MixedOf(value)};
            EXPECT_EQ(Call(FF_SET_PARAMETER, Ptr(&request), steady).UIntValue, FF_SUCCESS) << "parameter " << index;
            // An event goes back to 0 after the frame that saw it, so only the others keep their value.
            if (type != FF_TYPE_EVENT) {
                EXPECT_EQ(FloatOf(Call(FF_GET_PARAMETER, MakeMixed(index), steady)), value) << "parameter " << index;
            }
            const FFMixed text = Call(FF_GET_PARAMETER_DISPLAY, MakeMixed(index), steady);
            EXPECT_NE(text.UIntValue, FF_FAIL) << "display text of " << index;
            if (text.UIntValue != FF_FAIL && text.PointerValue) {
                EXPECT_GT(std::strlen(static_cast<const char*>(text.PointerValue)), 0u) << "display text of " << index;
            }
            char buffer[64] = {};
            GetStringStruct name{index, {buffer, sizeof(buffer) - 1}};
            EXPECT_EQ(Call(FF_GET_PARAM_DISPLAY_NAME, Ptr(&name), steady).UIntValue, FF_SUCCESS);
            EXPECT_GT(std::strlen(buffer), 0u) << "display name of " << index;
            const double seconds = rounds / 60.0;
            EXPECT_EQ(Call(FF_SET_TIME, Ptr(&seconds), steady).UIntValue, FF_SUCCESS);
            const SetBeatinfoStruct beat{120.0f, float(rounds % 10) / 10.0f};
            EXPECT_EQ(Call(FF_SET_BEATINFO, Ptr(&beat), steady).UIntValue, FF_SUCCESS);
            EXPECT_NE(Call(FF_GET_PARAMETER_NAME, MakeMixed(index)).PointerValue, nullptr);

            // Instances that come and go, stale handles among them: answers may be failures.
            for (auto& slot : handles) {
                if (FFInstanceID id = slot.load()) seen.push_back(id);
            }
            if (seen.size() > 16) seen.erase(seen.begin(), seen.begin() + 8);
            for (FFInstanceID id : seen) {
                SetParameterStruct any{index, MixedOf(float(rounds % 7) * 0.37f)};
                Call(FF_SET_PARAMETER, Ptr(&any), id);
                Call(FF_GET_PARAMETER, MakeMixed(index), id);
                const FFMixed anyText = Call(FF_GET_PARAMETER_DISPLAY, MakeMixed(index), id);
                if (anyText.UIntValue != FF_FAIL && anyText.PointerValue) {
                    // Read it whole, as a host copies it.
                    (void)std::strlen(static_cast<const char*>(anyText.PointerValue));
                }
                char anyBuffer[64] = {};
                GetStringStruct anyName{index, {anyBuffer, sizeof(anyBuffer) - 1}};
                Call(FF_GET_PARAM_DISPLAY_NAME, Ptr(&anyName), id);
                Call(FF_SET_TIME, Ptr(&seconds), id);
                Call(FF_SET_BEATINFO, Ptr(&beat), id);
            }
            ++rounds;
        }
    });

    // The render thread owns the context: instances are made, drawn and released in turn, the live
    // one drawn with them.
    HostFrame host(16, 200);
    ProcessOpenGLStruct& frame = host.frame;
    int rendered = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto& slot = handles[cycle % kSlots];
        if (FFInstanceID old = slot.exchange(nullptr)) {
            EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, MakeMixed(0u), old).UIntValue, FF_SUCCESS);
        }
        const FFMixed next = Call(FF_INSTANTIATE_GL, Ptr(&viewport));
        if (next.UIntValue == FF_FAIL || !next.PointerValue) {
            ADD_FAILURE() << "no instance in cycle " << cycle;
            break;  // the interface thread must still be stopped and joined
        }
        slot.store(next.PointerValue);
        steps.Advance();
        std::vector<FFInstanceID> live{steady};
        for (auto& h : handles) {
            if (FFInstanceID id = h.load()) live.push_back(id);
        }
        for (FFInstanceID id : live) {
            EXPECT_EQ(Call(FF_PROCESS_OPENGL, Ptr(&frame), id).UIntValue, FF_SUCCESS) << "cycle " << cycle;
            ++rendered;
            steps.Advance();
        }
    }
    for (auto& slot : handles) {
        if (FFInstanceID id = slot.exchange(nullptr)) {
            EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, MakeMixed(0u), id).UIntValue, FF_SUCCESS);
        }
    }
    steps.Finish();
    ui.join();
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, MakeMixed(0u), steady).UIntValue, FF_SUCCESS);
    EXPECT_GT(rounds, 0u);
    std::cout << "[ threads  ] " << rendered << " frames, " << rounds << " rounds of interface calls" << std::endl;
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

    HostFrame host(8, 100);
    long frames = 0;
    bool rendered = true;
    while (rendered && (reads.load() < kReads || frames < 64)) {
        rendered = library.ProcessOpenGL(id, host.frame);
        ++frames;
    }
    done = true;
    ui.join();
    EXPECT_TRUE(rendered);
    EXPECT_TRUE(library.DeinstantiateGL(id));
    library.Deinitialise();
    EXPECT_EQ(unknown.load(), 0) << "names read torn or stale beyond the plugin's own";
    EXPECT_GE(reads.load(), kReads);
}

}  // namespace
