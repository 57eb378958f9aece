// Program variants leave the parts of the main program that are off out of it. What a variant draws
// must be what the full program draws, bit for bit, through every switch of a frame sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {

using fxtest::Disc;
using fxtest::InProcessHost;
using fxtest::Rgba;
using fxtest::SteppedClock;

class Dotweaver : public ZYNE_Dotweaver {
public:
    explicit Dotweaver(bool variants, bool broken = false) : brokenDefines(broken) { programVariants = variants; }
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }
    std::uint32_t Variant() const { return ActiveVariant(); }
    static constexpr std::uint32_t kFull = kGeneralVariant;

protected:
    std::string EffectVariantDefines(std::uint32_t bits) const override {
        return brokenDefines ? "#error no such variant\n" : ZYNE_Dotweaver::EffectVariantDefines(bits);
    }

private:
    bool brokenDefines;
};

bool SameBits(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgba)) == 0;
}

// The cracks flicker and the grain moves with the shader clock, here the live host's own clock (no
// demo clock): both instances run on one clock the test steps, so every frame is compared.
void ShareClock(SteppedClock& clock, Dotweaver& a, Dotweaver& b) {
    for (Dotweaver* fx : {&a, &b}) {
        fx->SetClock(&clock);
        fx->SetFollowsHostTime(false);
    }
}

struct Step {
    const char* name;
    float value;
};

TEST(ProgramVariantsGL, EveryVariantDrawsWhatTheFullProgramDraws) {
    FX_REQUIRE_GL();
    const int w = 64, h = 36;
    Dotweaver variants(true), full(false);
    InProcessHost withVariants(variants, w, h), withFull(full, w, h);
    float cx = 16.0f;
    ASSERT_TRUE(withVariants.Init(Disc(w, h, cx, 18, 9), w, h));
    ASSERT_TRUE(withFull.Init(Disc(w, h, cx, 18, 9), w, h));
    SteppedClock clock;
    ShareClock(clock, variants, full);
    // Each frame changes the settings of the one before; the last returns to an earlier variant.
    const std::vector<std::vector<Step>> frames = {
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
    double t = 0.0;
    for (size_t f = 0; f < frames.size(); ++f) {
        for (const Step& step : frames[f]) {
            variants.Set(step.name, step.value);
            full.Set(step.name, step.value);
        }
        // The body moves, so that inertia, the reveal and the studio light have something to show.
        cx += 2.0f;
        withVariants.SetInput(Disc(w, h, cx, 18, 9));
        withFull.SetInput(Disc(w, h, cx, 18, 9));
        t += 1.0 / 30.0;
        // A step past a flicker of the cracks every other frame.
        clock.Advance(0.3);
        ASSERT_EQ(withVariants.Frame(t), ffgl::FF_SUCCESS);
        ASSERT_EQ(withFull.Frame(t), ffgl::FF_SUCCESS);
        EXPECT_NE(variants.Variant(), Dotweaver::kFull) << "frame " << f;
        EXPECT_EQ(full.Variant(), Dotweaver::kFull);
        seen.insert(variants.Variant());
        ASSERT_EQ(variants.GetTime(), full.GetTime());
        EXPECT_TRUE(SameBits(withVariants.Pixels(), withFull.Pixels())) << "frame " << f;
    }
    EXPECT_EQ(seen.size(), frames.size() - 2) << "every frame but the last two chose a new variant";
}

// A variant that does not build is replaced by the full program, from the first frame on.
TEST(ProgramVariantsGL, AVariantThatDoesNotBuildFallsBackToTheFullProgram) {
    FX_REQUIRE_GL();
    const int w = 32, h = 18;
    Dotweaver broken(true, true), full(false);
    InProcessHost withBroken(broken, w, h), withFull(full, w, h);
    ASSERT_TRUE(withBroken.Init(Disc(w, h, 12, 9, 5), w, h));
    ASSERT_TRUE(withFull.Init(Disc(w, h, 12, 9, 5), w, h));
    SteppedClock clock;
    ShareClock(clock, broken, full);
    for (int f = 0; f < 2; ++f) {
        clock.Advance(0.3);
        if (f == 1) {
            broken.Set("Mode", 2.0f);
            full.Set("Mode", 2.0f);
        }
        ASSERT_EQ(withBroken.Frame(0.1 * (f + 1)), ffgl::FF_SUCCESS);
        ASSERT_EQ(withFull.Frame(0.1 * (f + 1)), ffgl::FF_SUCCESS);
        EXPECT_EQ(broken.Variant(), Dotweaver::kFull);
        EXPECT_TRUE(SameBits(withBroken.Pixels(), withFull.Pixels())) << "frame " << f;
    }
}

}  // namespace
