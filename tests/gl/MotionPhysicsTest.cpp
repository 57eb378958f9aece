// Motion analysis in-process on small synthetic scenes driven frame by frame with host time: the
// stabilisation stage's decision and warm-ups, the reveal and motion trails, the body velocity and
// its spring, and generic inertia.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FrameworkHarness.h"
#include "GLTestSupport.h"

namespace {

using fxtest::Flat;
using fxtest::InProcessHost;
using fxtest::ProbeEffect;
using fxtest::Rgba;

using fxtest::Disc;

double PerFrame(double base, double dt) { return std::pow(base, 60.0 * dt); }

// The stage runs for a person scope with edge smoothing, or for an active motion reveal; its
// warm-up restarts whenever it starts again, and the reveal's whenever the reveal starts again.
TEST(MotionGL, StabStageDecisionAndWarmUps) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = srcPM(uv);\n");
    InProcessHost host(fx, 64, 8);
    ASSERT_TRUE(host.Init(Flat(16, 12, 90, 90, 90, 255), 16, 12));
    const struct {
        float scope, edge, motionMode, motion;
        bool stab, reveal;
        int stabWarm, revealWarm;  // after the frame
        const char* why;
    } frames[] = {
        {0, 0.8f, 0, 1, false, false, 2, 2, "full frame without reveal: no stage"},
        {1, 0.0f, 0, 1, false, false, 2, 2, "person scope without smoothing: no stage"},
        {1, 0.5f, 0, 1, true, false, 1, 2, "person scope with smoothing: first warm-up frame"},
        {1, 0.5f, 0, 1, true, false, 0, 2, "second warm-up frame"},
        {1, 0.5f, 0, 1, true, false, 0, 2, "warm"},
        {1, 0.5f, 1, 1, true, true, 0, 1, "reveal turned on restarts only the reveal warm-up"},
        {1, 0.5f, 1, 1, true, true, 0, 0, "reveal warm"},
        {1, 0.5f, 1, 0, true, false, 0, 0, "Motion 0 is no reveal"},
        {0, 0.5f, 1, 1, true, true, 0, 1, "full frame with reveal still runs; reveal restarts"},
        {0, 0.5f, 0, 1, false, false, 0, 1, "full frame, reveal off: stage stops"},
        {1, 0.001f, 0, 1, false, false, 0, 1, "smoothing at 0.001 counts as off"},
        {1, 0.002f, 0, 1, true, false, 1, 2, "starting again restarts both warm-ups"},
    };
    double t = 0.0;
    for (const auto& f : frames) {
        fx.Set("Scope", f.scope);
        fx.Set("Edge_Smooth", f.edge);
        fx.Set("Motion_Mode", f.motionMode);
        fx.Set("Motion", f.motion);
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS) << f.why;
        EXPECT_EQ(fx.StabActive(), f.stab) << f.why;
        EXPECT_EQ(fx.RevealActive(), f.reveal) << f.why;
        EXPECT_EQ(fx.StabWarm(), f.stabWarm) << f.why;
        EXPECT_EQ(fx.RevealWarm(), f.revealWarm) << f.why;
    }
}

// The stabilised copy covers the host texture's whole allocated extent (capped by the render size
// below a render scale of 0.999), so the host's maxUV shows the same picture through it.
TEST(MotionGL, StabSizeAndMaxUV) {
    FX_REQUIRE_GL();
    const struct {
        int inW, inH, hwW, hwH, outW, outH;
        float renderScale;  // option value of Render_Scale
        int stabW, stabH;
    } cases[] = {
        {12, 10, 16, 16, 64, 16, 1.0f, 16, 16},  // full scale: the hardware size
        {40, 30, 64, 32, 64, 16, 3.0f, 32, 16},  // 50 %: capped by the 32 x 16 render size
        {20, 10, 20, 10, 96, 24, 3.0f, 20, 10},  // smaller than the 48 x 16 render size: unchanged
        {40, 30, 64, 32, 96, 32, 2.0f, 64, 24},  // 75 %: 72 x 24
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> picture;
        for (int y = 0; y < c.inH; ++y)
            for (int x = 0; x < c.inW; ++x)
                picture.insert(picture.end(), {static_cast<unsigned char>(x * 255 / (c.inW - 1)),
                                               static_cast<unsigned char>(y * 255 / (c.inH - 1)), 40, 255});
        ProbeEffect fx("fragColor = srcPM(uv);\n");
        fx.Set("Render_Scale", c.renderScale);
        InProcessHost host(fx, c.outW, c.outH);
        ASSERT_TRUE(host.Init(picture, c.inW, c.inH, c.hwW, c.hwH));
        fx.Set("Scope", 0.0f);
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        const std::vector<Rgba> direct = host.Pixels();
        fx.Set("Scope", 1.0f);
        for (int f = 1; f <= 3; ++f) ASSERT_EQ(host.Frame(f / 60.0), ffgl::FF_SUCCESS);
        EXPECT_EQ(fx.StabWidth(), c.stabW) << c.hwW << " x " << c.hwH;
        EXPECT_EQ(fx.StabHeight(), c.stabH) << c.hwW << " x " << c.hwH;
        if (c.stabW == c.hwW && c.stabH == c.hwH) {
            // Same texel grid: the picture through the stabilised copy is the host's picture.
            const std::vector<Rgba> stabilised = host.Pixels();
            float worst = 0.0f;
            for (size_t i = 0; i < direct.size(); ++i)
                worst = std::max({worst, std::abs(direct[i].r - stabilised[i].r), std::abs(direct[i].g - stabilised[i].g),
                                  std::abs(direct[i].a - stabilised[i].a)});
            EXPECT_LE(worst, 1.5f / 255.0f) << "no pad colour and no shift through the copy";
        }
    }
}

// Alpha is smoothed at rate 1 - ce with ce = (0.9 x Edge_Smooth)^(60 dt); a change of 0.45 or
// more passes at once; during the two warm-up frames alpha passes unsmoothed. The stabilised copy
// keeps 8 bits, so the expected values are worked out with the same rounding.
TEST(MotionGL, StabilisationSmoothsAlphaByTheFormula) {
    FX_REQUIRE_GL();
    const struct {
        double fps;
        float edge;
        unsigned char from, to;
    } cases[] = {{60, 0.8f, 128, 148}, {30, 0.8f, 128, 148}, {60, 0.4f, 200, 160}, {60, 0.8f, 20, 240}};
    auto quantise = [](double v) { return std::round(v * 255.0) / 255.0; };
    for (const auto& c : cases) {
        ProbeEffect fx("fragColor = vec4(textureLod(inputTexture, i_uv, 0.0).a);\n");
        fx.Set("Scope", 1.0f);
        fx.Set("Edge_Smooth", c.edge);
        InProcessHost host(fx, 64, 8);
        ASSERT_TRUE(host.Init(Flat(8, 8, 0, 0, 0, c.from), 8, 8));
        const double dt = 1.0 / c.fps;
        const double ce = PerFrame(0.9 * c.edge, dt);
        double t = 0.0;
        ASSERT_EQ(host.Frame(t), ffgl::FF_SUCCESS);
        host.SetInput(Flat(8, 8, 0, 0, 0, c.to));
        ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
        EXPECT_NEAR(host.Pixel(4, 4).a, c.to / 255.0f, 0.5f * fxtest::kByteTol) << "warm-up passes alpha through";
        double expected = c.to / 255.0;
        // Warm from here on: back to the first alpha for a while, then the second again.
        for (int f = 0; f < 8; ++f) {
            const double target = (f < 7 ? c.from : c.to) / 255.0;
            host.SetInput(Flat(8, 8, 0, 0, 0, f < 7 ? c.from : c.to));
            ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
            const double s = std::clamp((std::abs(target - expected) - 0.1) / 0.35, 0.0, 1.0);
            const double k = std::clamp(1.0 - ce + s * s * (3.0 - 2.0 * s), 0.0, 1.0);
            expected = quantise(expected + (target - expected) * k);
            EXPECT_NEAR(host.Pixel(4, 4).a, expected, fxtest::kByteTol)
                << c.fps << " fps, smoothing " << c.edge << ", " << int(c.from) << " <-> " << int(c.to) << ", frame " << f;
        }
    }
}

// On a picture that stops changing, both trails lose their raw motion and fade by the decay per
// 1/60 s; a full-frame change right after the warm-up sets them to 1 everywhere, so the fading is
// exactly decay^(60 dt) per frame.
TEST(MotionGL, TrailsDecayOnAStillPicture) {
    FX_REQUIRE_GL();
    const struct {
        double fps;
        float decay;
    } cases[] = {{60, 0.92f}, {30, 0.92f}, {60, 0.6f}};
    for (const auto& c : cases) {
        // r of the reveal field in r, the motion field's r and g in g and b.
        ProbeEffect fx(
            "fragColor = vec4(textureLod(revealField, i_uv, 0.0).r, textureLod(motionField, uv, 0.0).rg, "
            "textureLod(revealField, i_uv, 0.0).g);\n");
        fx.Set("Scope", 0.0f);
        fx.Set("Motion_Mode", 1.0f);
        // Just above the threshold the reveal runs while its blend moves the probe's values by at
        // most 0.0011.
        fx.Set("Motion", 0.0011f);
        fx.Set("Motion_Decay", c.decay);
        InProcessHost host(fx, 64, 8);
        ASSERT_TRUE(host.Init(Flat(16, 16, 0, 0, 0, 255), 16, 16));
        const double dt = 1.0 / c.fps;
        double t = 0.0;
        for (int f = 0; f < 3; ++f) ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
        host.SetInput(Flat(16, 16, 255, 255, 255, 255));
        ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
        Rgba p = host.Pixel(32, 4);
        EXPECT_NEAR(p.r, 1.0f, fxtest::kHalfNearOneTol) << "reveal trail after a full-frame change";
        EXPECT_NEAR(p.a, 1.0f, fxtest::kHalfNearOneTol) << "raw reveal motion";
        EXPECT_NEAR(p.g, 1.0f, fxtest::kHalfNearOneTol) << "motion trail";
        EXPECT_NEAR(p.b, 1.0f, fxtest::kHalfNearOneTol) << "raw motion";
        const double factor = PerFrame(c.decay, dt);
        const double kBlend = 1.2e-3;
        for (int n = 1; n <= 4; ++n) {
            ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
            p = host.Pixel(32, 4);
            const double expected = std::pow(factor, n);
            // The reveal trail is kept in 8 bits; each frame may round by half a step.
            EXPECT_NEAR(p.r, expected, 0.6 * n / 255.0 + kBlend) << c.fps << " fps, decay " << c.decay << ", frame " << n;
            EXPECT_NEAR(p.g, expected, 2e-3 * n + kBlend) << c.fps << " fps, decay " << c.decay << ", frame " << n;
            EXPECT_NEAR(p.b, 0.0f, kBlend) << "no raw motion on a still picture";
            EXPECT_NEAR(p.a, 0.0f, kBlend) << "no raw reveal motion on a still picture";
        }
    }
}

// The motion pass reacts to luma changes above mix(0.14, 0.012, Motion_Sens), fully above
// 2.5 x that + 0.02; the trail and raw motion stay 0 during its two warm-up frames.
TEST(MotionGL, MotionThresholdFollowsSensitivity) {
    FX_REQUIRE_GL();
    const struct {
        float sens;
        unsigned char from, to;
    } cases[] = {{1.0f, 100, 105}, {1.0f, 100, 104}, {0.0f, 100, 130}, {0.0f, 100, 160}, {0.5f, 100, 125}};
    for (const auto& c : cases) {
        ProbeEffect fx("fragColor = textureLod(motionField, uv, 0.0);\n");
        fx.Set("Scope", 0.0f);
        fx.Set("Motion_Sens", c.sens);
        InProcessHost host(fx, 64, 8);
        ASSERT_TRUE(host.Init(Flat(16, 16, c.from, c.from, c.from, 255), 16, 16));
        double t = 0.0;
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        host.SetInput(Flat(16, 16, c.to, c.to, c.to, 255));
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        EXPECT_EQ(host.Pixel(32, 4).g, 0.0f) << "warm-up frames report no motion";
        host.SetInput(Flat(16, 16, c.from, c.from, c.from, 255));
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        const Rgba p = host.Pixel(32, 4);
        const double thr = 0.14 + (0.012 - 0.14) * c.sens;
        const double change = (c.to - c.from) / 255.0;
        const double s = std::clamp((change - thr) / (1.5 * thr + 0.02), 0.0, 1.0);
        // The previous luma comes back from a half-float field (11 significant bits, rounded either
        // way by the driver), so allow that error through the curve's slope.
        const double slope = 6.0 * s * (1.0 - s) / (1.5 * thr + 0.02);
        EXPECT_NEAR(p.g, s * s * (3.0 - 2.0 * s), slope * 2.5e-4 + 1e-3) << "sens " << c.sens << ", change " << change;
        EXPECT_NEAR(p.b, c.from / 255.0, fxtest::kHalfTol) << "luma of this frame";
    }
}

// With the reveal on, the effect shows only where the picture moves, in proportion to Motion;
// elsewhere the plain input.
TEST(MotionGL, RevealShowsTheInputWhereNothingMoves) {
    FX_REQUIRE_GL();
    for (float motion : {1.0f, 0.5f}) {
        ProbeEffect fx("fragColor = vec4(0.0, 0.0, 1.0, 1.0);\n");
        fx.Set("Scope", 0.0f);
        fx.Set("Motion_Mode", 1.0f);
        fx.Set("Motion", motion);
        fx.Set("Inertia", 0.0f);
        InProcessHost host(fx, 128, 16);
        std::vector<unsigned char> still = Flat(64, 32, 200, 40, 40, 255);
        ASSERT_TRUE(host.Init(still, 64, 32));
        double t = 0.0;
        for (int f = 0; f < 3; ++f) ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        // The left half turns white; the right half stays.
        std::vector<unsigned char> changed = still;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) std::fill_n(&changed[(static_cast<size_t>(y) * 64 + x) * 4], 3, 255);
        host.SetInput(changed);
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        const Rgba moving = host.Pixel(24, 8), resting = host.Pixel(104, 8);
        // Where it moved the weight is mix(1, 1, Motion) = 1: all effect.
        EXPECT_NEAR(moving.b, 1.0f, fxtest::kHalfNearOneTol) << "Motion " << motion;
        EXPECT_NEAR(moving.r, 0.0f, fxtest::kHalfNearOneTol) << "Motion " << motion;
        // Where it did not the weight is 1 - Motion: input (200, 40, 40) blended towards blue.
        const float w = 1.0f - motion;
        // The input and the reveal trail are 8-bit: a step each.
        EXPECT_NEAR(resting.r, (1 - w) * 200 / 255.0f, 2.0f / 255.0f) << "Motion " << motion;
        EXPECT_NEAR(resting.b, (1 - w) * 40 / 255.0f + w, 2.0f / 255.0f) << "Motion " << motion;
    }
}

// A target that cannot be made skips the stage for that frame (the host texture is the input) and is
// tried again on the next frame.
// The stabilised copy is as large as the host's texture says it is; a host that claims more than its
// texture holds is refused before anything is made, and the next honest frame builds the stage.
TEST(MotionGL, OverstatedInputIsRefusedAndTheStageFollowsTheHonestFrame) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = srcPM(uv);\n");
    fx.Set("Scope", 1.0f);
    InProcessHost host(fx, 64, 8);
    ASSERT_TRUE(host.Init(Flat(16, 16, 10, 200, 30, 255), 16, 16));
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const ffgl::FFGLTextureStruct honest = host.Record();
    host.Record().HardwareWidth = static_cast<ffgl::FFUInt32>(maxSize) * 2;
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(host.Frame(0.0), ffgl::FF_FAIL);
    EXPECT_FALSE(fx.StabReady());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    host.Record() = honest;
    ASSERT_EQ(host.Frame(1.0 / 60.0), ffgl::FF_SUCCESS);
    EXPECT_TRUE(fx.StabReady());
    EXPECT_EQ(fx.StabWidth(), 16);
    EXPECT_NEAR(host.Pixel(32, 4).g, 200 / 255.0f, fxtest::kByteTol);
}

// Everything the physics field holds at the disc, averaged over the disc's pixels.
struct BodySample {
    double vx = 0, vy = 0, dx = 0, dy = 0;
    double maxD = 0, maxV = 0;  // over the whole field
};

BodySample SampleBody(const std::vector<Rgba>& pixels, int w, int h, float cx, float cy, float radius) {
    BodySample s;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixels[static_cast<size_t>(y) * w + x];
            s.maxD = std::max({s.maxD, double(std::abs(p.b)), double(std::abs(p.a))});
            s.maxV = std::max({s.maxV, double(std::abs(p.r)), double(std::abs(p.g))});
            if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) > radius * 0.8f) continue;
            s.vx += p.r;
            s.vy += p.g;
            s.dx += p.b;
            s.dy += p.a;
            ++n;
        }
    if (n > 0) {
        s.vx /= n;
        s.vy /= n;
        s.dx /= n;
        s.dy /= n;
    }
    return s;
}

// A disc moving steadily to the right builds a rightward velocity; the spring lags (displacement to
// the left) while it speeds up and swings past 0 to the right when it stops; it never leaves ±0.08.
TEST(PhysicsGL, MovingBodyBuildsVelocityAndTheSpringOvershoots) {
    FX_REQUIRE_GL();
    const int w = 320, h = 32;  // wide, so the 480-wide field is only 48 rows
    ProbeEffect fx("fragColor = textureLod(physField, uv, 0.0);\n");
    fx.Set("Scope", 1.0f);
    fx.Set("Edge_Smooth", 0.0f);
    fx.Set("Inertia", 1.0f);
    InProcessHost host(fx, w, h);
    const float radius = 10.0f, speed = 0.35f;  // uv of the width per second
    float cx = 40.0f;
    const float cy = 16.0f;
    ASSERT_TRUE(host.Init(Disc(w, h, cx, cy, radius), w, h));
    double t = 0.0;
    const double dt = 1.0 / 60.0;
    double maxVx = 0, minDx = 0, maxDxAfterStop = 0, worstD = 0, worstV = 0, worstVy = 0;
    for (int f = 0; f < 110; ++f) {
        const bool moving = f >= 5 && f < 60;
        if (moving) cx += float(speed * dt * w);
        host.SetInput(Disc(w, h, cx, cy, radius));
        ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
        const BodySample s = SampleBody(host.Pixels(), w, h, cx, cy, radius);
        worstD = std::max(worstD, s.maxD);
        worstV = std::max(worstV, s.maxV);
        if (moving) {
            maxVx = std::max(maxVx, s.vx);
            minDx = std::min(minDx, s.dx);
            worstVy = std::max(worstVy, std::abs(s.vy));
        } else if (f >= 60) {
            maxDxAfterStop = std::max(maxDxAfterStop, s.dx);
        }
    }
    EXPECT_GT(maxVx, 0.25 * speed) << "velocity builds up in the direction of motion";
    EXPECT_LT(maxVx, 2.0 * speed) << "and stays near the real speed";
    EXPECT_LT(worstVy, 0.25 * maxVx) << "no sideways velocity";
    EXPECT_LT(minDx, -1e-3) << "the spring lags behind while the body speeds up";
    EXPECT_GT(maxDxAfterStop, 1e-3) << "and swings past 0 when it stops";
    EXPECT_LE(worstD, 0.08 + 1e-4);
    EXPECT_LE(worstV, 4.0 + 1e-3);
    // Long after the stop the body is at rest.
    for (int f = 0; f < 120; ++f) ASSERT_EQ(host.Frame(t += dt), ffgl::FF_SUCCESS);
    const BodySample rest = SampleBody(host.Pixels(), w, h, cx, cy, radius);
    EXPECT_LT(std::abs(rest.vx), 0.1 * maxVx);
    EXPECT_LT(std::abs(rest.dx), 2e-3);
}

// A uniform field has nothing to track: no velocity and no displacement however the time steps.
TEST(PhysicsGL, UniformFieldGivesNoVelocity) {
    FX_REQUIRE_GL();
    ProbeEffect fx("fragColor = textureLod(physField, uv, 0.0);\n");
    fx.Set("Scope", 0.0f);
    InProcessHost host(fx, 64, 8);
    ASSERT_TRUE(host.Init(Flat(32, 24, 128, 128, 128, 255), 32, 24));
    const double times[] = {0.0, 0.016, 0.016, 1.5, 1.51, 0.2, 0.25, 0.3};
    for (double t : times) {
        ASSERT_EQ(host.Frame(t), ffgl::FF_SUCCESS);
        for (const Rgba& p : host.Pixels()) {
            ASSERT_EQ(p.r, 0.0f);
            ASSERT_EQ(p.g, 0.0f);
            ASSERT_EQ(p.b, 0.0f);
            ASSERT_EQ(p.a, 0.0f);
        }
    }
}

// Generic inertia moves the coordinate the effect reads by the low-passed displacement (at most
// 0.02 uv, times Inertia): a moving body drags the effect's picture, which swings back after it
// stops and comes to rest.
TEST(PhysicsGL, GenericInertiaMovesTheEffectPictureWithTheBody) {
    FX_REQUIRE_GL();
    const int w = 320, h = 32;  // a 48-row field
    // The effect shows the coordinate it was given; the difference from the pixel's own is the shift.
    ProbeEffect fx("fragColor = vec4(i_uv / maxUV, 0.0, 1.0);\n");
    fx.Set("Scope", 1.0f);
    fx.Set("Edge_Smooth", 0.0f);
    fx.Set("Inertia", 2.0f);
    InProcessHost host(fx, w, h);
    float cx = 40.0f;
    const float cy = 16.0f, radius = 10.0f;
    ASSERT_TRUE(host.Init(Disc(w, h, cx, cy, radius), w, h));
    double t = 0.0;
    double minShift = 0, maxShiftAfterStop = 0, worst = 0;
    for (int f = 0; f < 110; ++f) {
        const bool moving = f >= 5 && f < 60;
        if (moving) cx += 0.4f / 60.0f * w;
        host.SetInput(Disc(w, h, cx, cy, radius));
        ASSERT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        const int px = int(cx), py = int(cy);
        // The effect reads at uv - D x Inertia, so D x Inertia is the pixel's uv minus what it read.
        const double shift = (px + 0.5) / w - host.Pixel(px, py).r;
        const double shiftY = (py + 0.5) / h - host.Pixel(px, py).g;
        worst = std::max({worst, std::abs(shift), std::abs(shiftY)});
        if (moving) minShift = std::min(minShift, shift);
        if (f >= 60) maxShiftAfterStop = std::max(maxShiftAfterStop, shift);
    }
    EXPECT_LT(minShift, -1e-3) << "the picture lags behind the moving body";
    EXPECT_GT(maxShiftAfterStop, 1e-3) << "and swings past its place when the body stops";
    EXPECT_LE(worst, 0.02 * 2.0 + 1e-4) << "the shift is capped at 0.02 uv times Inertia";
}

// The studio look's key light leans with the body's velocity: the same picture lit while the body
// moves differs from the one lit at rest.
TEST(PhysicsGL, StudioKeyLightFollowsTheBodyVelocity) {
    FX_REQUIRE_GL();
    // The key light leans with the large blur of the mask, which needs a body much wider than the
    // blur: a 120-row field here.
    const int w = 128, h = 32;
    auto render = [&](bool moving) {
        ProbeEffect fx("fragColor = srcPM(uv);\n");
        fx.Set("Scope", 1.0f);
        fx.Set("Edge_Smooth", 0.0f);
        fx.Set("Inertia", 0.0f);
        fx.Set("Studio_3D", 1.0f);
        InProcessHost host(fx, w, h);
        const float endX = 60.0f;
        float cx = moving ? endX - 30 * 0.5f : endX;
        EXPECT_TRUE(host.Init(Disc(w, h, cx, 16, 10), w, h));
        double t = 0.0;
        for (int f = 0; f < 30; ++f) {
            if (moving) cx += 0.5f;
            host.SetInput(Disc(w, h, moving ? cx : endX, 16, 10));
            EXPECT_EQ(host.Frame(t += 1.0 / 60.0), ffgl::FF_SUCCESS);
        }
        return host.Pixels();
    };
    const std::vector<Rgba> lit = render(false), litMoving = render(true);
    // Only the disc's inner half: there the mask is the same in both runs and only the light moved.
    double diff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::hypot(x + 0.5f - 60.0f, y + 0.5f - 16.0f) > 5.0f) continue;
            const size_t i = static_cast<size_t>(y) * w + x;
            diff = std::max({diff, double(std::abs(lit[i].r - litMoving[i].r)), double(std::abs(lit[i].g - litMoving[i].g)),
                             double(std::abs(lit[i].b - litMoving[i].b))});
        }
    EXPECT_GT(diff, 0.01);
}

}  // namespace
