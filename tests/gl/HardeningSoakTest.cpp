// Long runs: many instance cycles and a thousand small frames through every option value and
// random parameter values. A GL object of any kind left behind fails, and so does resident memory
// that keeps growing: a leak check with a bound far above the noise of the allocator and the driver,
// never a measure of speed. They run once, in a ctest entry of their own (label soak).
#include "HardeningSupport.h"

#include <malloc.h>

#include <random>

namespace {

using namespace fxhard;

// What the allocator and the driver may keep between two points of a run whose work repeats (the
// frames compile program variants as the options walk). Measured in a process of their own with the
// fixed threshold below: cycles 20 to 200 took 0 to 3 MiB, frames 100 to 1000 took 3 to 13 MiB. A
// leak of a few dozen KiB per cycle or frame exceeds these bounds.
constexpr long kCyclesGrowthBoundKiB = 16 * 1024;
constexpr long kFramesGrowthBoundKiB = 32 * 1024;

// glibc raises its mmap threshold each time a large block is freed, after which the driver's
// texture stores come from the heap, whose fragments stay resident: tens of MiB over these runs with
// nothing leaked. A fixed threshold keeps large blocks mapped and returned, so growth means a leak.
class HardeningSoak : public PluginTest {
protected:
    void SetUp() override {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        PluginTest::SetUp();
    }
};

TEST_F(HardeningSoak, TwoHundredInstanceCyclesLeaveNothing) {
    auto cycle = [&](int i) {
        Slot slot(lib);
        ASSERT_TRUE(slot.Create(24 + i % 5, 16 + i % 3));
        slot.Set("Motion_Mode", float(i % 2));
        slot.Set("Render_Scale", float(i % 4));
        // One frame makes every target the settings ask for.
        ASSERT_EQ(slot.Frame(), FF_SUCCESS);
        ASSERT_TRUE(slot.Deinstantiate());
    };
    // Keeps the shared programs alive, so the cycles measure what each instance makes and releases
    // rather than the compiler (the cache's own release is covered by the plugin lifecycle test).
    Slot keeper(lib);
    ASSERT_TRUE(keeper.Create(16, 16));
    cycle(0);  // process-wide state made once (entry points, caches)
    const AllObjectCounts before = CountAllObjects();
    // Memory is compared from the 20th cycle on: by then every size and setting has been met once,
    // and the driver's and the allocator's first growth is behind.
    long rssBefore = 0;
    for (int i = 1; i <= 200; ++i) {
        cycle(i);
        if (i == 20) rssBefore = ResidentKiB();
    }
    const AllObjectCounts after = CountAllObjects();
    const long rssAfter = ResidentKiB();
    std::cout << "[ cycles   ] 200 instance cycles: resident " << rssBefore << " KiB at cycle 20 -> " << rssAfter
              << " KiB" << std::endl;
    RecordProperty("resident_kib_growth", std::to_string(rssAfter - rssBefore));
    EXPECT_LE(rssAfter - rssBefore, kCyclesGrowthBoundKiB) << "resident memory grew from cycle 20 to 200";
    EXPECT_TRUE(before == after) << "before " << Describe(before) << "; after " << Describe(after);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A thousand frames of a moving 32 x 24 picture into a float framebuffer: the options walk
// through all their values, the range parameters take random values from their whole range (and a
// few beyond it). Every frame succeeds with valid premultiplied output and no GL error.
TEST_F(HardeningSoak, ThousandsOfFramesWithEveryOptionAndRandomValues) {
    constexpr int kFrames = 1000;
    {
        Slot warmUp(lib);  // process-wide state made once
        ASSERT_TRUE(warmUp.Create(32, 24, GL_RGBA32F));
        ASSERT_EQ(warmUp.Frame(), FF_SUCCESS);
    }
    const AllObjectCounts before = CountAllObjects();
    Slot slot(lib);
    ASSERT_TRUE(slot.Create(32, 24, GL_RGBA32F));
    const FFUInt32 count = lib.NumParameters().value_or(0);
    std::vector<FFUInt32> options;
    std::vector<std::pair<FFUInt32, RangeStruct>> ranges;
    for (FFUInt32 i = 0; i < count; ++i) {
        if (lib.ParameterType(i).value_or(0) == FF_TYPE_OPTION)
            options.push_back(i);
        else
            ranges.emplace_back(i, lib.ParameterRange(i).value_or(RangeStruct{0.0f, 1.0f}));
    }
    std::mt19937 random(20261213);
    long rssAt100 = 0;
    int badPixels = 0;
    for (int f = 0; f < kFrames; ++f) {
        // Each option steps through its labels at its own pace, so combinations vary.
        for (size_t k = 0; k < options.size(); ++k) {
            const FFUInt32 n = lib.NumParameterElements(nullptr, options[k]).value_or(1);
            ASSERT_TRUE(SetParam(lib, slot.id, options[k], float((f / (k + 1)) % n)));
        }
        for (const auto& [index, range] : ranges) {
            if (random() % 4 != 0) continue;
            std::uniform_real_distribution<float> pick(range.min - 0.1f * (range.max - range.min),
                                                       range.max + 0.1f * (range.max - range.min));
            ASSERT_TRUE(SetParam(lib, slot.id, index, pick(random)));
        }
        // Debris draws nothing yet would make every frame slower; the walk is about the looks.
        slot.Set("Debris", 0.0f);
        slot.SetInput(Card(32, 24, (f * 3) % 32));
        ASSERT_EQ(slot.Frame(), FF_SUCCESS) << "frame " << f;
        if (f % 50 == 0) {
            const std::vector<float> out = slot.ReadF();
            for (size_t p = 0; p < out.size(); p += 4) {
                const float a = out[p + 3];
                bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f;
                for (int c = 0; c < 3; ++c) ok = ok && std::isfinite(out[p + c]) && out[p + c] >= 0.0f && out[p + c] <= a;
                badPixels += ok ? 0 : 1;
            }
            ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
        }
        if (f == 100) rssAt100 = ResidentKiB();
    }
    const long rssEnd = ResidentKiB();
    EXPECT_EQ(badPixels, 0);
    ASSERT_TRUE(slot.Deinstantiate());
    slot.Release();
    const AllObjectCounts after = CountAllObjects();
    std::cout << "[ soak     ] " << kFrames << " frames: resident " << rssAt100 << " KiB at frame 100, " << rssEnd
              << " KiB at the end" << std::endl;
    RecordProperty("resident_kib_growth", std::to_string(rssEnd - rssAt100));
    EXPECT_LE(rssEnd - rssAt100, kFramesGrowthBoundKiB) << "resident memory grew from frame 100 to the end";
    EXPECT_TRUE(before == after) << "before " << Describe(before) << "; after " << Describe(after);
}

}  // namespace
