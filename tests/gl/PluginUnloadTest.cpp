// A host that loads a plugin, renders with it and unloads it, again and again: every load starts
// from nothing, the library really goes away (so nothing of it stays mapped to keep its state
// reachable), no GL object is left behind, and in a LeakSanitizer build nothing the library made
// for the whole process is lost.
#include "HardeningSupport.h"

#include <dlfcn.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define FX_LEAK_CHECK 1
#endif

namespace {

using namespace fxhard;

TEST(PluginUnload, RepeatedLoadAndUnloadLeavesNothingBehind) {
    FX_REQUIRE_GL();
    std::filesystem::create_directories(FX_OUTPUT_DIR);
    // The test process keeps the built plugins loaded (GLTestSupport.cpp); a copy under another name
    // is a library of its own, which loads and unloads by itself.
    const std::string copy = std::string(FX_OUTPUT_DIR) + "/unload-QorDotweaver.so";
    std::filesystem::copy_file(FX_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    const AllObjectCounts before = CountAllObjects();
    for (int cycle = 0; cycle < 4; ++cycle) {
        const std::string what = "cycle " + std::to_string(cycle);
        {
            PluginLibrary lib;
            std::string error;
            ASSERT_TRUE(lib.Load(copy, &error)) << what << ": " << error;
            ASSERT_TRUE(lib.InitialiseV2()) << what;
            Slot slot(lib);
            ASSERT_TRUE(slot.Create(48, 32)) << what;
            // Every kind of process-wide state: the program cache and its variants, the shared
            // targets of the reduced render scale and of the debris layer, the perf log's decision.
            slot.Set("Debris", 1.0f);
            slot.Set("Material", 2.0f);
            slot.Set("Render_Scale", 3.0f);
            for (int f = 0; f < 2; ++f) {
                EXPECT_EQ(slot.Frame(), FF_SUCCESS) << what << ", frame " << f;
            }
            const std::vector<unsigned char> picture = slot.Read8();
            EXPECT_TRUE(std::any_of(picture.begin(), picture.end(), [](unsigned char b) { return b != 0; }))
                << what << ": nothing drawn";
            ASSERT_TRUE(slot.Deinstantiate()) << what;
            slot.Release();
            EXPECT_TRUE(lib.Deinitialise()) << what;
            lib.Unload();
        }
        EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << what << ": the library stayed loaded";
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    }
    const AllObjectCounts after = CountAllObjects();
    EXPECT_TRUE(before == after) << "before " << Describe(before) << "; after " << Describe(after);
    std::filesystem::remove(copy);
#ifdef FX_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory lost after the unloads; see the report above";
#endif
}

}  // namespace
