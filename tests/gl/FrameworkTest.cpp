// The framework's frame pipeline in-process, with small effects that write the values they are
// given, into a float "host framebuffer" so they can be read back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "fx/FXBase.h"

namespace {

using fxtest::Rgba;
using fxtest::ProbeEffect;
using fxtest::InProcessHost;
using fxtest::Flat;

// The field is 480 texels wide whatever the viewport, and its height follows the viewport's shape:
// 480 * 1920 / 1080 = 853.3 gives 853. 4000 x 100 would give 12 and is held at 16, and an empty
// viewport gives a square field instead of a division by zero.
TEST(FrameworkGL, FieldSizeFollowsTheStoredViewport) {
    FX_REQUIRE_GL();
    const struct {
        int w, h, fieldHeight;
    } cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {0, 0, 480}, {4000, 100, 16}, {64, 48, 360}};
    for (const auto& c : cases) {
        ProbeEffect fx("fragColor = vec4(fieldTexel * 1000.0, 0.0, 1.0);\n");
        InProcessHost host(fx, 8, 8);
        ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
        const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(c.w), static_cast<ffgl::FFUInt32>(c.h)};
        // Init has already handed the effect an 8 x 8 viewport; this replaces the stored one,
        // while the GL viewport of the frame stays 8 x 8. The field size must therefore come from
        // the stored value, as none of the expected sizes but the empty case's would fit a square
        // viewport.
        fx.Resize(viewport);
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        EXPECT_EQ(fx.FieldWidth(), 480);
        EXPECT_EQ(fx.FieldHeight(), c.fieldHeight) << c.w << " x " << c.h;
        const Rgba p = host.Pixel(3, 3);
        // fieldTexel is the reciprocal of the field's size, scaled by 1000 in the probe. The value
        // is the same at every pixel, so the pixel read is arbitrary.
        EXPECT_FLOAT_EQ(p.r, 1000.0f / 480.0f);
        EXPECT_FLOAT_EQ(p.g, 1000.0f / c.fieldHeight);
    }
}

TEST(FrameworkGL, FrameStepFromHostTime) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = vec4(1.0);\n");
    InProcessHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
    // The rows run in order on one effect, each step measured from the row before. Steps are kept
    // within 1/240 to 1/15 s, so 11.02 - 10.02 = 1 s becomes 1/15 and 0.001 s becomes 1/240. A
    // step that is zero or negative, or has no predecessor, counts as 1/60.
    const struct {
        double time;
        float frameDt;
        const char* why;
    } steps[] = {
        {10.0, 1.0f / 60.0f, "first frame"},
        {10.0, 1.0f / 60.0f, "time stands still"},
        {10.02, 0.02f, "an ordinary step"},
        {11.02, 1.0f / 15.0f, "a jump of 1 s is clamped"},
        {11.021, 1.0f / 240.0f, "a tiny step is clamped"},
        {5.0, 1.0f / 60.0f, "time going backwards"},
        {5.05, 0.05f, "steps resume from the new time"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(host.Frame(s.time), ffgl::FF_SUCCESS);
        EXPECT_NEAR(fx.FrameDt(), s.frameDt, fxtest::kStepTol) << s.why;
    }
}

// The shader clock: without the demo clock, seconds on the instance's clock since it was set; with
// it, the host's time modulo 4096, its step never below 0 nor above 0.25 s.
TEST(FrameworkGL, ShaderClockFollowsTheInstanceClockOrTheHostTime) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = vec4(time, deltaTime, 0.0, 1.0);\n");
    InProcessHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
    fxtest::SteppedClock clock;
    clock.Advance(1000.0);  // the clock's own origin does not matter
    fx.SetClock(&clock);
    // State carries from row to row. 5000 - 4096 = 904 is the wrapped host time, and its distance
    // from the previous 3.75 s is cut to 0.25. In the row after, the instance clock moves 1 s but
    // the host only 0.1 s, which shows that the instance clock is ignored in that mode.
    const struct {
        bool followsHost;
        double advance, hostTime;
        float time, deltaTime;
        const char* why;
    } steps[] = {
        {false, 0.5, 7.0, 0.5f, 0.5f, "seconds since the clock was set, whatever the host's time"},
        {false, 0.25, 7.0, 0.75f, 0.25f, "the clock steps on"},
        {false, 3.0, 7.0, 3.75f, 3.0f, "a long step is kept"},
        {true, 0.0, 5000.0, 904.0f, 0.25f, "host time modulo 4096; the jump from 3.75 s steps 0.25 s"},
        {true, 1.0, 5000.1, 904.1f, 0.1f, "an ordinary step of the host"},
        {true, 0.0, 5002.1, 906.1f, 0.25f, "a jump of 2 s steps 0.25 s"},
        {true, 0.0, 5001.0, 905.0f, 0.0f, "time going backwards steps 0"},
    };
    for (const auto& s : steps) {
        // Init turned host time on, so the mode is set for each row, before the frame that is to
        // use it.
        fx.SetFollowsHostTime(s.followsHost);
        clock.Advance(s.advance);
        ASSERT_EQ(host.Frame(s.hostTime), ffgl::FF_SUCCESS);
        EXPECT_NEAR(fx.GetTime(), s.time, 1e-3f) << s.why;
        EXPECT_NEAR(fx.GetDeltaTime(), s.deltaTime, 1e-3f) << s.why;
        const Rgba p = host.Pixel(2, 2);
        // Compared exactly: the uniform is a 32-bit float and so is the target, so nothing rounds
        // on the way back.
        EXPECT_EQ(p.r, fx.GetTime()) << "the program sees the same time: " << s.why;
        EXPECT_EQ(p.g, fx.GetDeltaTime()) << s.why;
    }
}

TEST(FrameworkGL, BeatClockCountsBarsOncePerFrame) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = vec4(beatClock, 0.0, 0.0, 1.0);\n");
    InProcessHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
    // A bar is added only when the phase falls far enough to be a wrap: 0.98 to 0.02 adds one, and
    // so does 0.9 to 0.1. The fall of 0.5 from 0.75 to 0.25 does not, so there the clock runs back
    // from 1.75 to 1.25 within the same bar.
    const struct {
        float phase;
        float beatClock;
    } steps[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.98f, 0.98f}, {0.02f, 1.02f},
                 {0.75f, 1.75f}, {0.25f, 1.25f}, {0.9f, 1.9f}, {0.1f, 2.1f}};
    double t = 0.0;
    for (const auto& s : steps) {
        ASSERT_EQ(host.Frame(t += 0.1, s.phase), ffgl::FF_SUCCESS);
        // Checked on both the C++ side and in the shader, which must agree on the bar count after
        // each wrap.
        EXPECT_NEAR(fx.BeatClock(), s.beatClock, fxtest::kFloatTol) << "phase " << s.phase;
        EXPECT_NEAR(host.Pixel(0, 0).r, s.beatClock, fxtest::kFloatTol) << "the main pass sees the same clock";
    }
}

TEST(FrameworkGL, MaskFieldFollowsScopeAndSmoothsOverTime) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = textureLod(maskField, uv, 0.0);\n", 0);
    InProcessHost host(fx, 16, 16);
    // Half-covered grey person everywhere: alpha 0.5 (premultiplied grey 0.25).
    ASSERT_TRUE(host.Init(Flat(8, 8, 64, 64, 64, 128), 8, 8));
    // Without smoothing the field takes each frame's mask in full, so the values below don't
    // depend on earlier frames.
    fx.Set("Edge_Smooth", 0.0f);
    ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
    Rgba p = host.Pixel(8, 8);
    const float alpha = 128.0f / 255.0f;
    EXPECT_NEAR(p.r, alpha, fxtest::kHalfTol) << "alpha mode";
    EXPECT_NEAR(p.g, alpha, fxtest::kHalfTol);
    EXPECT_NEAR(p.b, alpha, fxtest::kHalfTol);
    // The straight luma is 64 / 128 = 0.5, and weighted by the alpha of 0.502 it is stored as
    // about 0.251.
    EXPECT_NEAR(p.a, (64.0f / 128.0f) * alpha, fxtest::kHalfTol) << "luma weighted by alpha";

    fx.Set("Scope", 0.0f);
    ASSERT_EQ(host.Frame(1.0 / 60.0), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(8, 8).r, 1.0f, fxtest::kHalfTol) << "full frame: the whole picture is the subject";

    // With smoothing on, a small change moves part of the way: k = amin + smoothstep(0.06, 0.35, |c - p|).
    fx.Set("Scope", 1.0f);
    fx.Set("Luma_Key", 0.1f);
    fx.Set("Mask_Source", 1.0f);  // luma key: grey 0.5 > 0.14, so the mask is 1 ...
    fx.Set("Edge_Smooth", 0.8f);
    // The field already held 1 from the full-frame step, so smoothing has nothing to hold back
    // here. This frame leaves a known previous value of 1 for the step measured next.
    ASSERT_EQ(host.Frame(2.0 / 60.0), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(8, 8).r, 1.0f, fxtest::kHalfTol);
    // A key just below the grey lowers the mask a little; smoothing then takes only part of the step.
    auto smooth = [](float a, float b, float x) {
        const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    };
    const float key = 0.47f;
    // The key's soft edge runs from 0.43 to 0.51, so grey 0.5 lies at t = 0.875 and the mask
    // becomes about 0.957, a change of 0.043.
    const float target = smooth(key - 0.04f, key + 0.04f, 0.5f);
    fx.Set("Luma_Key", key);
    ASSERT_EQ(host.Frame(3.0 / 60.0), ffgl::FF_SUCCESS);
    // The hold-back is 0.9 times Edge_Smooth, per sixtieth of a second. The two frames are 1/60 s
    // apart, so the exponent is 1 and amin = 1 - 0.72 = 0.28.
    const float amin = static_cast<float>(1.0 - std::pow(0.9 * 0.8, 60.0 * (1.0 / 60.0)));
    const float change = 1.0f - target;
    const float k = std::min(1.0f, amin + smooth(0.06f, 0.35f, change));
    // Below 0.06 the smoothstep term is 0 and k is amin alone, so the expected value is 1 - 0.043
    // * 0.28, about 0.988. A larger change would pass through faster and the last check would lose
    // its meaning.
    ASSERT_LT(change, 0.06f) << "the step must be small enough to be smoothed";
    EXPECT_NEAR(host.Pixel(8, 8).r, 1.0f - change * k, fxtest::kHalfNearOneTol);
    EXPECT_GT(host.Pixel(8, 8).r, target + 0.5f * change) << "most of a small step is held back";
}

TEST(FrameworkGL, RenderScaleRule) {
    ProbeEffect fx("fragColor = vec4(1.0);\n");
    // Option 0 chooses by size: 4096 x 2160 stays full and 7680 x 4320 is halved, while option 1
    // keeps even that size full. Options are rounded and limited to the last one, so 2.4 acts as 2
    // and 7 as 3. An empty size gives 1.
    const struct {
        float option;
        float w, h, scale;
    } cases[] = {{0, 1920, 1080, 1.0f}, {0, 7680, 4320, 0.5f}, {0, 4096, 2160, 1.0f}, {0, 1, 1, 1.0f},
                 {0, 0, 0, 1.0f},       {1, 7680, 4320, 1.0f}, {2, 1920, 1080, 0.75f}, {3, 64, 64, 0.5f},
                 {2.4f, 100, 100, 0.75f}, {7, 7680, 4320, 0.5f}};
    for (const auto& c : cases) {
        fx.Set("Render_Scale", c.option);
        EXPECT_FLOAT_EQ(fx.RenderScale(c.w, c.h), c.scale) << c.option << " at " << c.w << " x " << c.h;
    }
}

TEST(FrameworkGL, ReducedScaleDrawsSmallerAndEnlarges) {
    FX_REQUIRE_GL();
    // resolution is the size the main pass draws at, not the viewport's, so red and green reveal
    // the render size and blue and alpha show how the result is spread over the output.
    ProbeEffect fx("fragColor = vec4(resolution / 1000.0, uv);\n");
    InProcessHost host(fx, 64, 48);
    ASSERT_TRUE(host.Init(Flat(8, 8, 0, 0, 0, 255), 8, 8));
    ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(10, 10).r, 0.064f, fxtest::kStepTol) << "full size: a float target";
    fx.Set("Render_Scale", 3.0f);  // "50%"
    ASSERT_EQ(host.Frame(0.1), ffgl::FF_SUCCESS);
    const Rgba p = host.Pixel(10, 10);
    // The reduced-size output is RGBA8: 0.032, 0.024, 0.048 and 0.036 lie within 1e-3 of a step.
    EXPECT_NEAR(p.r, 0.032f, 1e-3f) << "the main pass ran at the render size";
    EXPECT_NEAR(p.g, 0.024f, 1e-3f);
    // Enlarged with linear filtering: within about one texel of the half-size output (1/32 of uv / 2).
    EXPECT_NEAR(p.b, (10.5f) / 64.0f, 0.02f) << "enlarged across the whole viewport";
    EXPECT_NEAR(host.Pixel(63, 47).b, 1.0f, 0.02f);
    fx.Set("Render_Scale", 2.0f);  // "75%" of 64 x 48
    ASSERT_EQ(host.Frame(0.2), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(10, 10).r, 0.048f, 1e-3f);
    EXPECT_NEAR(host.Pixel(10, 10).g, 0.036f, 1e-3f);
}

// Sets a parameter from within the frame call, after the frame began, as a host's interface
// thread may at any moment.
class ChangedDuringFrame : public ProbeEffect {
public:
    using ProbeEffect::ProbeEffect;
    // While this is null, Update changes nothing, so a test can set up the effect first and then
    // arm the change.
    const char* name = nullptr;
    float value = 0.0f;

protected:
    // Runs inside ProcessOpenGL, once the frame has taken its parameter values.
    void Update() override {
        if (name) Set(name, value);
    }
};

TEST(FrameworkGL, AFrameDrawsWithTheValuesItBeganWith) {
    FX_REQUIRE_GL();
    // Read by the settings after the variant choice and the uniforms: a change within the call
    // must wait for the next frame.
    ChangedDuringFrame fx("fragColor = vec4(resolution / 1000.0, 0.0, 1.0);\n");
    fx.Set("Render_Scale", 1.0f);  // "Full"
    InProcessHost host(fx, 64, 48);
    ASSERT_TRUE(host.Init(Flat(8, 8, 0, 0, 0, 255), 8, 8));
    // Armed only after Init and the starting value, so the first change happens within the first
    // frame. That frame must still draw 64 wide, and the second, which begins with the value left
    // behind, 32 wide.
    fx.name = "Render_Scale";
    fx.value = 3.0f;  // "50%"
    ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(10, 10).r, 0.064f, fxtest::kStepTol) << "the frame kept its own value";
    ASSERT_EQ(host.Frame(0.1), ffgl::FF_SUCCESS);
    EXPECT_NEAR(host.Pixel(10, 10).r, 0.032f, 1e-3f) << "the next frame took the new one";
}

TEST(FrameworkGL, InertiaPassOnlyAboveFourMillionPixels) {
    FX_REQUIRE_GL();
    // The limit itself is still without the pass: 2000 x 2000 is exactly 4,000,000, and one more
    // column makes 4,002,000.
    const struct {
        int w, h;
        float pre;
    } cases[] = {{2000, 2000, 0.0f}, {2001, 2000, 1.0f}};
    for (const auto& c : cases) {
        ProbeEffect fx("fragColor = vec4(fxInertiaPre, 0.0, 0.0, 1.0);\n");
        // Full scale ties the rendered pixel count to the host size, which the limit is tested
        // against.
        fx.Set("Render_Scale", 1.0f);
        InProcessHost host(fx, c.w, c.h);
        ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        EXPECT_EQ(host.Pixel(0, 0).r, c.pre) << c.w << " x " << c.h;
    }
}

TEST(FrameworkGL, ZeroInputsFailWithoutDrawing) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = vec4(1.0);\n");
    InProcessHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
    // The host's picture before the calls; a drawn frame would turn it white.
    const fxtest::Rgba fill{0.25f, 0.5f, 0.75f, 0.5f};
    host.FillOutput(fill);
    // FillOutput leaves framebuffer 0 bound. The output is bound again so that anything a refused
    // call drew would land where the pixels are read.
    host.BindOutput();
    ffgl::ProcessOpenGLStruct none{0, nullptr, 0};
    EXPECT_EQ(fx.ProcessOpenGL(&none), ffgl::FF_FAIL);
    EXPECT_EQ(fx.GetFrame(), 0) << "a refused frame is not counted";
    // The picture claims 8 x 8 texels inside a texture of 4 x 4, which no host texture can hold.
    ffgl::FFGLTextureStruct bad{8, 8, 4, 4, 0};
    ffgl::FFGLTextureStruct* inputs[] = {&bad};
    ffgl::ProcessOpenGLStruct badFrame{1, inputs, 0};
    EXPECT_EQ(fx.ProcessOpenGL(&badFrame), ffgl::FF_FAIL) << "hardware size below the picture";
    EXPECT_EQ(fx.ProcessOpenGL(nullptr), ffgl::FF_FAIL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Differing pixels are counted and checked once, so a failure gives one message instead of one
    // per pixel.
    int changed = 0;
    for (const fxtest::Rgba& p : host.Pixels()) {
        // Float target: an untouched pixel reads back exactly.
        changed += p.r == fill.r && p.g == fill.g && p.b == fill.b && p.a == fill.a ? 0 : 1;
    }
    EXPECT_EQ(changed, 0) << "pixels drawn by refused calls";
}

TEST(FrameworkGL, LifecyclesLeaveNoGLObjects) {
    FX_REQUIRE_GL();
    // Taken before any effect exists; the comparison after the loop needs every object of the
    // cycles gone again.
    const auto before = fxtest::CountGLObjects();
    for (int cycle = 0; cycle < 3; ++cycle) {
        ProbeEffect fx("fragColor = vec4(1.0);\n");
        // The reduced scale brings in the smaller output that is enlarged afterwards, so its GL
        // objects are covered by the count too.
        fx.Set("Render_Scale", 3.0f);
        // Declared after the effect and so destroyed before it: the host's destructor calls
        // DeInitGL on the effect, which must still be alive.
        InProcessHost host(fx, 32, 32);
        ASSERT_TRUE(host.Init(Flat(4, 4, 0, 0, 0, 255), 4, 4));
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        ASSERT_EQ(host.Frame(0.1), ffgl::FF_SUCCESS);
    }
    EXPECT_EQ(fxtest::CountGLObjects(), before) << "before: " << fxtest::Describe(before)
                                                << "\nafter:  " << fxtest::Describe(fxtest::CountGLObjects());
}

}  // namespace
