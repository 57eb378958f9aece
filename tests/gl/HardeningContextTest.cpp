// Instances in two GL contexts. Both contexts hand out the same small GL names, so an instance
// released while the other context is current must not delete anything there: the surviving
// instance keeps rendering the same picture, before and after the other context is destroyed.
#include "HardeningSupport.h"

#include <EGL/egl.h>

#include "hostkit/EglContext.h"

namespace {

using namespace fxhard;

void MakeNoContextCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::vector<std::string> logged;
void Receive(const char* message) { logged.emplace_back(message); }

// The refusal of a frame without the instance's context reaches the host's log under the name the
// library registered, whichever plugin of the family it is.
TEST(HardeningContext, RefusalsAreLoggedUnderThePluginsOwnName) {
    FX_REQUIRE_GL();
    const struct {
        const char* path;
        const char* name;
    } plugins[] = {
        {FX_PLUGIN_PATH, "Qor Dotweaver"}, {FX_PASSTHROUGH_PATH, "Passthrough"}, {FX_TRAIL_PATH, "Qor Trail"}};
    for (const auto& plugin : plugins) {
        PluginLibrary lib;
        std::string error;
        ASSERT_TRUE(lib.Load(plugin.path, &error)) << error;
        logged.clear();
        lib.SetLogCallback(&Receive);
        const FFGLViewportStruct viewport{0, 0, 16, 16};
        const FFInstanceID id = lib.Call(FF_INSTANTIATE_GL, Pointer(&viewport)).PointerValue;
        ASSERT_FALSE(PluginLibrary::IsFailPointer(id)) << plugin.name;
        FFGLTextureStruct record{16, 16, 16, 16, 1};
        FFGLTextureStruct* inputs[] = {&record};
        ProcessOpenGLStruct frame{1, inputs, 0};
        MakeNoContextCurrent();
        EXPECT_EQ(lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), id).UIntValue, FF_FAIL) << plugin.name;
        ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;
        lib.SetLogCallback(nullptr);
        EXPECT_EQ(logged, std::vector<std::string>{std::string(plugin.name) +
                                                   ": frame refused, the instance's GL context is not current."});
        EXPECT_EQ(lib.Call(FF_DEINSTANTIATE_GL, Value(0), id).UIntValue, FF_SUCCESS) << plugin.name;
    }
}

TEST(HardeningContext, AnInstanceSurvivesTheOtherContextsTeardown) {
    FX_REQUIRE_GL();
    PluginLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(FX_PLUGIN_PATH, &error)) << error;

    EglContext other;
    if (!other.Create(&error)) GTEST_SKIP() << "no second context: " << error;

    // Instances in the second context, made first so that their names repeat the first context's.
    Slot away(lib), awayKept(lib);
    ASSERT_TRUE(away.Create(40, 30));
    ASSERT_TRUE(awayKept.Create(40, 30));
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(away.Frame(), FF_SUCCESS);
        ASSERT_EQ(awayKept.Frame(), FF_SUCCESS);
    }

    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;
    Slot home(lib);
    ASSERT_TRUE(home.Create(40, 30));
    home.Set("Motion_Mode", 1.0f);
    home.Set("Studio_3D", 1.0f);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(home.Frame(), FF_SUCCESS);
    const std::vector<unsigned char> picture = home.Read8();
    const AllObjectCounts homeObjects = CountAllObjects();

    // A frame for an instance of the other context is refused here, and without any context. The
    // process call alone: the other context's framebuffer name means nothing in this one.
    EXPECT_EQ(away.Process(), FF_FAIL);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    MakeNoContextCurrent();
    {
        FFGLTextureStruct* inputs[] = {&home.record};
        ProcessOpenGLStruct frame{1, inputs, 0};
        EXPECT_EQ(lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), home.id).UIntValue, FF_FAIL);
        // Instantiating needs a context.
        const FFGLViewportStruct viewport{0, 0, 16, 16};
        EXPECT_TRUE(PluginLibrary::IsFailPointer(lib.Call(FF_INSTANTIATE_GL, Pointer(&viewport)).PointerValue));
    }
    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;

    // The other context's instance released from here: its handle is gone, nothing of ours is touched.
    EXPECT_TRUE(away.Deinstantiate());
    EXPECT_EQ(lib.Call(FF_GET_PARAMETER, Value(0), away.id).UIntValue, FF_FAIL);
    EXPECT_TRUE(CountAllObjects() == homeObjects) << Describe(CountAllObjects()) << " vs " << Describe(homeObjects);
    ASSERT_EQ(home.Frame(), FF_SUCCESS);
    EXPECT_EQ(MaxByteDifference(home.Read8(), picture), 0);

    // The other context dies with an instance still in it; the instance is released afterwards.
    ASSERT_TRUE(other.MakeCurrent(&error)) << error;
    away.id = nullptr;
    away.Release();
    const FFInstanceID orphan = awayKept.id;
    awayKept.id = nullptr;
    awayKept.Release();
    other.Destroy();
    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;
    // Counted again here: the frame above may have taken a step of a program the home instance
    // builds over frames (its shaders exist between the compile and the link).
    const auto beforeOrphan = CountAllObjects();
    EXPECT_EQ(lib.Call(FF_DEINSTANTIATE_GL, Value(0), orphan).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(CountAllObjects() == beforeOrphan) << Describe(CountAllObjects()) << " vs " << Describe(beforeOrphan);
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(home.Frame(), FF_SUCCESS);
        EXPECT_EQ(MaxByteDifference(home.Read8(), picture), 0) << "frame " << f << " after the teardown";
    }

    // A new instance here still gets working programs and targets.
    Slot fresh(lib);
    ASSERT_TRUE(fresh.Create(40, 30));
    fresh.Set("Motion_Mode", 1.0f);
    fresh.Set("Studio_3D", 1.0f);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(fresh.Frame(), FF_SUCCESS);
    EXPECT_EQ(MaxByteDifference(fresh.Read8(), picture), 0);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
