// Program variants leave the parts of the main program that are off out of it. What a variant draws
// must be what the full program draws, bit for bit, through every switch of a frame sequence, and
// so must the full program while it stands in for a variant that is not built yet. No frame waits
// for a compile: a variant is built only once its switches have settled (or, where the driver
// compiles in the background, while the full program draws), never during a drag.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CompileControl.h"
#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {

using fxtest::CompileCallCounter;
using fxtest::Disc;
using fxtest::InProcessHost;
using fxtest::PendingProgramAccess;
using fxtest::Rgba;
using fxtest::SteppedClock;

class Dotweaver : public ZYNE_Dotweaver {
public:
    // The tag goes into every variant's text as a comment: each test builds its own programs, so
    // that no earlier test's cached program is found and the build schedule is the test's own.
    Dotweaver(bool variants, std::string testTag, bool broken = false)
        : tag(std::move(testTag)), brokenDefines(broken), withVariants(variants) {}
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }
    std::uint32_t Variant() const { return ActiveVariant(); }
    // The variant for the values set now, which the next frame's snapshot will hold.
    std::uint32_t Wanted() {
        SnapshotParams();
        return ProgramVariant();
    }
    bool Pending() const { return VariantPending(); }
    static constexpr std::uint32_t kFull = kGeneralVariant;
    static constexpr double kSettleSeconds = kVariantSettleSeconds;
    static constexpr int kSettleFrames = kVariantSettleFrames;

protected:
    // Without variants the full program always draws, the picture the variants are compared with.
    std::uint32_t ProgramVariant() const override { return withVariants ? ZYNE_Dotweaver::ProgramVariant() : kFull; }
    std::string EffectVariantDefines(std::uint32_t bits) const override {
        return brokenDefines ? "#error no such variant\n" : ZYNE_Dotweaver::EffectVariantDefines(bits) + "// " + tag + "\n";
    }

private:
    std::string tag;
    bool brokenDefines;
    bool withVariants;
};

bool SameBits(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgba)) == 0;
}

struct Step {
    const char* name;
    float value;
};

// An instance with variants beside one that always draws the full program, fed the same moving
// disc. The cracks flicker and the grain moves with the shader clock, here the live host's own
// clock (no demo clock): both run on one clock the test steps, which also times the settling.
class VariantPair {
public:
    static constexpr int kW = 64, kH = 36;
    explicit VariantPair(const std::string& tag, bool broken = false)
        : variants(true, tag, broken), full(false, tag), withVariants(variants, kW, kH), withFull(full, kW, kH) {}

    bool Init() {
        if (!withVariants.Init(Disc(kW, kH, cx, 18, 9), kW, kH) || !withFull.Init(Disc(kW, kH, cx, 18, 9), kW, kH)) {
            return false;
        }
        for (Dotweaver* fx : {&variants, &full}) {
            fx->SetClock(&clock);
            fx->SetFollowsHostTime(false);
        }
        return true;
    }
    void Set(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            variants.Set(step.name, step.value);
            full.Set(step.name, step.value);
        }
    }
    // One frame of both, `seconds` after the last; the pictures must be the same bits.
    testing::AssertionResult Frame(double seconds) {
        clock.Advance(seconds);
        // The body moves, so that inertia, the reveal and the studio light have something to show.
        cx = cx >= 48.0f ? 12.0f : cx + 2.0f;
        withVariants.SetInput(Disc(kW, kH, cx, 18, 9));
        withFull.SetInput(Disc(kW, kH, cx, 18, 9));
        t += 1.0 / 30.0;
        if (withVariants.Frame(t) != ffgl::FF_SUCCESS || withFull.Frame(t) != ffgl::FF_SUCCESS) {
            return testing::AssertionFailure() << "a frame failed";
        }
        if (full.Variant() != Dotweaver::kFull || variants.GetTime() != full.GetTime()) {
            return testing::AssertionFailure() << "the instances drifted apart";
        }
        if (!SameBits(withVariants.Pixels(), withFull.Pixels())) {
            return testing::AssertionFailure() << "pictures differ with variant " << variants.Variant();
        }
        return testing::AssertionSuccess();
    }

    Dotweaver variants, full;

private:
    InProcessHost withVariants, withFull;
    SteppedClock clock;
    float cx = 16.0f;
    double t = 0.0;
};

// Frames of 0.3 s: the settle rule lets a build start on the third frame with the same switches,
// and two more steps (compile, link) finish it.
constexpr double kFrameSeconds = 0.3;
constexpr int kFramesToBuild = 6;

// True while the switches of `frames` frames (the frame that changed them counted as 0) have not
// yet settled.
bool Unsettled(int frames) {
    return frames < Dotweaver::kSettleFrames || frames * kFrameSeconds < Dotweaver::kSettleSeconds;
}

TEST(ProgramVariantsGL, EveryVariantDrawsWhatTheFullProgramDraws) {
    FX_REQUIRE_GL();
    VariantPair pair("every variant");
    ASSERT_TRUE(pair.Init());
    // Each step changes the settings of the one before; the last two return to earlier variants.
    const std::vector<std::vector<Step>> steps = {
        {},  // the defaults: Hex Color with cracks and inertia
        {{"Crack", 0.0f}},
        {{"Mode", 1.0f}},
        {{"Mode", 2.0f}},
        {{"Volume_3D", 0.6f}},
        {{"Studio_3D", 1.0f}},
        {{"Inertia", 0.0f}},
        {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}},
        {{"Mode", 0.0f}, {"Crack", 0.5f}},
        {{"Studio_3D", 0.0f}, {"Volume_3D", 0.0f}, {"Inertia", 2.0f}, {"Motion", 0.0f}},
        {{"Mode", 1.0f}},
        {{"Mode", 0.0f}},
    };
    std::set<std::uint32_t> seen;
    for (size_t s = 0; s < steps.size(); ++s) {
        pair.Set(steps[s]);
        const std::uint32_t wanted = pair.variants.Wanted();
        ASSERT_NE(wanted, Dotweaver::kFull);
        // The defaults have been the switches since initialisation, one frame before this step's first.
        const int initFrames = s == 0 ? 1 : 0;
        int f = 0;
        for (; f < kFramesToBuild; ++f) {
            ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "step " << s << ", frame " << f;
            if (pair.variants.Variant() == wanted) break;
            // A variant built for other switches never draws; the full program does.
            EXPECT_EQ(pair.variants.Variant(), Dotweaver::kFull) << "step " << s << ", frame " << f;
            if (Unsettled(f + initFrames)) {
                EXPECT_FALSE(pair.variants.Pending()) << "step " << s << ", frame " << f;
            }
        }
        ASSERT_EQ(pair.variants.Variant(), wanted) << "step " << s << ": not built in " << f << " frames";
        if (seen.count(wanted) != 0) {
            EXPECT_EQ(f, 0) << "step " << s << ": a variant built before returns at once";
        } else {
            EXPECT_FALSE(Unsettled(f + initFrames)) << "step " << s << ": built before its switches settled";
        }
        seen.insert(wanted);
    }
    EXPECT_EQ(seen.size(), steps.size() - 2) << "every step but the last two chose a new variant";
}

// A variant that does not build is replaced by the full program: logged once, never tried again.
TEST(ProgramVariantsGL, AVariantThatDoesNotBuildFallsBackToTheFullProgram) {
    FX_REQUIRE_GL();
    VariantPair pair("broken", true);
    ASSERT_TRUE(pair.Init());
    const std::vector<std::vector<Step>> steps = {{}, {{"Mode", 2.0f}}, {{"Mode", 0.0f}}, {{"Mode", 2.0f}}};
    testing::internal::CaptureStdout();
    CompileCallCounter calls;
    for (size_t s = 0; s < steps.size(); ++s) {
        pair.Set(steps[s]);
        if (s == 2) {
            calls.Reset();
        }
        for (int f = 0; f < kFramesToBuild; ++f) {
            ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "step " << s << ", frame " << f;
            EXPECT_EQ(pair.variants.Variant(), Dotweaver::kFull) << "step " << s << ", frame " << f;
        }
    }
    const int retries = calls.Compiles() + calls.Links();
    const std::string log = testing::internal::GetCapturedStdout();
    auto count = [&log](const std::string& what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("did not build; the full program draws instead"), 2) << log;
    EXPECT_EQ(count("Fragment Shader error: "), 2) << log;
    EXPECT_EQ(retries, 0) << "a variant that failed was built again";
}

// A switch that changes every frame, as in a drag, never starts a build, however long each frame
// takes; once it stays still, the variant is built.
TEST(ProgramVariantsGL, ADragNeverCompilesAVariant) {
    FX_REQUIRE_GL();
    VariantPair pair("drag");
    ASSERT_TRUE(pair.Init());
    auto drag = [&pair](int f) { pair.Set({{"Crack", f % 2 == 0 ? 0.0f : 0.5f}}); };
    // Both crack settings once, so that whatever else they need exists before counting.
    for (int f = 0; f < 2; ++f) {
        drag(f);
        ASSERT_TRUE(pair.Frame(kFrameSeconds));
    }
    CompileCallCounter calls;
    for (int f = 0; f < 10; ++f) {
        drag(f);
        // Long frames: the settle time alone would have passed on every one of them.
        ASSERT_TRUE(pair.Frame(2.0 * Dotweaver::kSettleSeconds)) << "frame " << f;
        EXPECT_EQ(pair.variants.Variant(), Dotweaver::kFull) << "frame " << f;
        EXPECT_FALSE(pair.variants.Pending()) << "frame " << f;
    }
    EXPECT_EQ(calls.Compiles() + calls.Links(), 0);
    // The drag ends.
    int f = 0;
    for (; f < kFramesToBuild && pair.variants.Variant() != pair.variants.Wanted(); ++f) {
        ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "after the drag, frame " << f;
    }
    EXPECT_EQ(pair.variants.Variant(), pair.variants.Wanted());
    EXPECT_EQ(calls.Compiles(), 2) << "the counter sees the variant's build";
    EXPECT_EQ(calls.Links(), 1);
}

// Where the driver compiles in the background, a variant starts as soon as it is wanted and the
// full program draws until the driver is done (llvmpipe finishes inside its calls, so the build
// mode is chosen here; the frames are still drawn and compared for real).
TEST(ProgramVariantsGL, InTheBackgroundTheFullProgramDrawsUntilTheVariantIsDone) {
    FX_REQUIRE_GL();
    PendingProgramAccess background(true);
    VariantPair pair("background");
    ASSERT_TRUE(pair.Init());
    const std::vector<std::vector<Step>> steps = {{}, {{"Mode", 1.0f}}, {{"Crack", 0.0f}}, {{"Mode", 0.0f}, {"Crack", 0.5f}}};
    for (size_t s = 0; s < steps.size(); ++s) {
        pair.Set(steps[s]);
        const std::uint32_t wanted = pair.variants.Wanted();
        // Started in the frame the switches changed, with no settling, and not yet taken.
        ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "step " << s;
        if (s + 1 < steps.size()) {
            EXPECT_TRUE(pair.variants.Pending()) << "step " << s;
            EXPECT_EQ(pair.variants.Variant(), Dotweaver::kFull) << "step " << s;
            ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "step " << s;
        }
        // The last step returns to the first variant, still built: at once.
        EXPECT_EQ(pair.variants.Variant(), wanted) << "step " << s;
        EXPECT_FALSE(pair.variants.Pending()) << "step " << s;
    }
    // A drag: each frame drops the build the frame before started; the full program draws.
    for (int f = 0; f < 6; ++f) {
        pair.Set({{"Volume_3D", 0.6f}, {"Mode", f % 2 == 0 ? 2.0f : 1.0f}});
        ASSERT_TRUE(pair.Frame(kFrameSeconds)) << "drag frame " << f;
        EXPECT_EQ(pair.variants.Variant(), Dotweaver::kFull) << "drag frame " << f;
    }
}

}  // namespace
