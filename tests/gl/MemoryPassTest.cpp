// The memory pass, the pre-pass and the echo history inside the frame pipeline, on tiny targets:
// values against their formulas, the capture schedule, resets, clamps, re-creation and failures.
#include "MemoryHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using fxtest::MemoryHost;
using fxtest::MemoryProbe;

constexpr double kFrame = 1.0 / 60.0;

// Every iteration adds the step to r and 1 to g, writes its number to b and halves a towards 0.5.
const char* const kCounterSource =
    "vec4 fxState(vec2 p) {\n"
    "    vec4 s = stateAt(p);\n"
    "    return vec4(s.r + stateDt, s.g + 1.0, float(stateIter), s.a * 0.5 + 0.25);\n"
    "}\n"
    "void main() { fragColor = stateAt(i_uv / maxUV); }\n";

struct Expected {
    float r, g, b, a;
};

// Runs the counter's formula over frames of the given steps (each a list of iterations).
Expected CounterAfter(const std::vector<float>& steps, int iterations) {
    Expected e{0.0f, 0.0f, 0.0f, 0.0f};
    for (float dt : steps) {
        for (int k = 0; k < iterations; ++k) {
            e.r += dt;
            e.g += 1.0f;
            e.b = static_cast<float>(k);
            e.a = e.a * 0.5f + 0.25f;
        }
    }
    return e;
}

void ExpectCounter(const MemoryHost& host, const Expected& e, const std::string& what) {
    // Half-float memory: 11 significant bits.
    for (const auto& p : host.Pixels()) {
        EXPECT_NEAR(p.r, e.r, 1e-3 + e.r * 1e-3) << what;
        EXPECT_NEAR(p.g, e.g, 1e-3) << what;
        EXPECT_NEAR(p.b, e.b, 1e-3) << what;
        EXPECT_NEAR(p.a, e.a, 1e-3) << what;
    }
}

TEST(MemoryPass, AccumulatesOverIterationsAndFramesAndClearsOnJumps) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kCounterSource, [](MemoryProbe& m) { m.EnableState(1.0f, 3); });
    MemoryHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(8, 8));
    const float dt1 = 1.0f / 60.0f;

    ASSERT_EQ(host.Frame(10.0), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().StateWidth(), 8);
    EXPECT_EQ(fx.Memory().StateHeight(), 8);
    EXPECT_FLOAT_EQ(fx.Memory().StateStep(), dt1);
    ExpectCounter(host, CounterAfter({dt1}, 3), "first frame");

    ASSERT_EQ(host.Frame(10.05), ffgl::FF_SUCCESS);
    const float step2 = static_cast<float>(10.05 - 10.0);
    EXPECT_FLOAT_EQ(fx.Memory().StateStep(), step2);
    ExpectCounter(host, CounterAfter({dt1, step2}, 3), "second frame");

    ASSERT_EQ(host.Frame(10.5), ffgl::FF_SUCCESS);
    ExpectCounter(host, CounterAfter({dt1, step2, 1.0f / 15.0f}, 3), "a long step clamps to 1/15 s");

    ASSERT_EQ(host.Frame(11.6), ffgl::FF_SUCCESS);
    ExpectCounter(host, CounterAfter({dt1}, 3), "a gap above 1 s clears the memory");

    ASSERT_EQ(host.Frame(11.6 + kFrame), ffgl::FF_SUCCESS);
    ASSERT_EQ(host.Frame(11.0), ffgl::FF_SUCCESS);
    ExpectCounter(host, CounterAfter({dt1}, 3), "a step backwards clears the memory");
}

// Releasing GL resources forgets the clocks: the first frame after a new initialisation starts the
// memory and the echoes afresh, however close in time it follows.
TEST(MemoryPass, CleanResetsMemoryAndEchoes) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kCounterSource, [](MemoryProbe& m) {
        m.EnableState(1.0f, 2);
        m.EnableHistory(3);
    });
    MemoryHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(8, 8));
    for (int k = 0; k < 9; ++k) ASSERT_EQ(host.Frame(4.0 + k * kFrame), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().EchoWrite(), 1);
    EXPECT_EQ(fx.DeInitGL(), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().StateWidth(), 0);
    EXPECT_EQ(fx.Memory().EchoWidth(), 0);
    EXPECT_EQ(fx.Memory().PreWidth(), 0);
    EXPECT_EQ(fx.Memory().EchoWrite(), 0);
    EXPECT_LT(fx.Memory().StateLastTime(), 0.0);
    EXPECT_LT(fx.Memory().EchoLastCapture(), 0.0);
    const ffgl::FFGLViewportStruct viewport{0, 0, 8, 8};
    ASSERT_EQ(fx.InitGL(&viewport), ffgl::FF_SUCCESS);
    ASSERT_EQ(host.Frame(4.0 + 9 * kFrame), ffgl::FF_SUCCESS);
    ExpectCounter(host, CounterAfter({1.0f / 60.0f}, 2), "first frame after a new initialisation");
    EXPECT_EQ(fx.Memory().EchoLastCapture(), 4.0 + 9 * kFrame);
    EXPECT_EQ(fx.Memory().EchoWrite(), 0) << "a refill, not an ordinary capture";
}

TEST(MemoryPass, OutputClampsToZeroAnd65000) {
    FX_REQUIRE_GL();
    MemoryProbe fx("vec4 fxState(vec2 p) { return vec4(-5.0, 1e9, 70000.0, 3.0); }\n"
                   "void main() { fragColor = stateAt(i_uv / maxUV); }\n",
                   [](MemoryProbe& m) { m.EnableState(); });
    MemoryHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(8, 8));
    ASSERT_EQ(host.Frame(1.0), ffgl::FF_SUCCESS);
    // 65000 is not a half float; the nearest is 64992.
    const fxtest::Rgba p = host.Pixel(3, 3);
    EXPECT_EQ(p.r, 0.0f);
    EXPECT_NEAR(p.g, 65000.0f, 32.0f);
    EXPECT_NEAR(p.b, 65000.0f, 32.0f);
    EXPECT_EQ(p.a, 3.0f);
}

TEST(PrePass, ClampsToMinus65000And65000InBothFormats) {
    FX_REQUIRE_GL();
    const char* source =
        "vec4 fxPre(vec2 p) { return vec4(-1e9, 1e9, -70000.0, 0.5); }\n"
        "void main() { fragColor = preAt(i_uv / maxUV); }\n";
    struct Case {
        const char* what;
        int fixedW, fixedH;
        GLenum format;
        float tolerance;  // half floats near 65000 are 32 apart
    };
    const Case cases[] = {{"automatic size, half float", 0, 0, GL_RGBA16F, 32.0f},
                          {"fixed size, full float", 5, 3, GL_RGBA32F, 0.0f}};
    for (const Case& c : cases) {
        MemoryProbe fx(source, [&c](MemoryProbe& m) { m.EnablePre(0.5f, 1036800.0, c.fixedW, c.fixedH); });
        MemoryHost host(fx, 32, 16);
        ASSERT_TRUE(host.Init(16, 8)) << c.what;
        ASSERT_EQ(host.Frame(1.0), ffgl::FF_SUCCESS) << c.what;
        EXPECT_EQ(fx.Memory().PreTarget().InternalFormat(), c.format) << c.what;
        if (c.fixedW > 0) {
            EXPECT_EQ(fx.Memory().PreWidth(), c.fixedW) << c.what;
            EXPECT_EQ(fx.Memory().PreHeight(), c.fixedH) << c.what;
        } else {
            // 16 rows: never scaled down at 720 rows or fewer.
            EXPECT_EQ(fx.Memory().PreWidth(), 32) << c.what;
            EXPECT_EQ(fx.Memory().PreHeight(), 16) << c.what;
        }
        const fxtest::Rgba p = host.Pixel(5, 5);
        EXPECT_NEAR(p.r, -65000.0f, c.tolerance) << c.what;
        EXPECT_NEAR(p.g, 65000.0f, c.tolerance) << c.what;
        EXPECT_NEAR(p.b, -65000.0f, c.tolerance) << c.what;
        EXPECT_EQ(p.a, 0.5f) << c.what;
    }
}

// NaN leaves the memory and the pre-pass as 0 (clamp() alone leaves it undefined); infinities clamp.
// The values come from a uniform, so no compiler can fold them away.
TEST(MemoryPass, NaNBecomesZeroAndInfinitiesClampInMemoryAndPrePass) {
    FX_REQUIRE_GL();
    const char* const kBad = "vec4 bad() { float z = Amount - 0.5; return vec4(z / z, 1.0 / z, -1.0 / z, 0.5); }\n";
    struct Case {
        const char* what;
        const char* source;
        MemoryProbe::Setup setup;
        float low, tolerance;  // the lower clamp; half floats near 65000 are 32 apart
    };
    const Case cases[] = {
        {"memory", "vec4 fxState(vec2 p) { return bad(); }\nvoid main() { fragColor = stateAt(i_uv / maxUV); }\n",
         [](MemoryProbe& m) { m.EnableState(); }, 0.0f, 32.0f},
        {"pre-pass", "vec4 fxPre(vec2 p) { return bad(); }\nvoid main() { fragColor = preAt(i_uv / maxUV); }\n",
         [](MemoryProbe& m) { m.EnablePre(0.5f, 1036800.0, 4, 4); }, -65000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        MemoryProbe fx(std::string(kBad) + c.source, c.setup);
        MemoryHost host(fx, 8, 8);
        ASSERT_TRUE(host.Init(8, 8)) << c.what;
        ASSERT_EQ(host.Frame(1.0), ffgl::FF_SUCCESS) << c.what;
        const fxtest::Rgba p = host.Pixel(3, 3);
        EXPECT_EQ(p.r, 0.0f) << c.what << ": NaN";
        EXPECT_NEAR(p.g, 65000.0f, c.tolerance) << c.what << ": +infinity";
        EXPECT_EQ(p.b, c.low) << c.what << ": -infinity";
        EXPECT_EQ(p.a, 0.5f) << c.what;
    }
}

// A facility that is off reads transparent black in every pass that samples it, so an effect that
// ignores the zero texel size still leaves a transparent picture transparent. Each pass adds up
// the samplers of the facilities it cannot read: the memory, the pre-pass and the four echoes.
TEST(MemoryPass, FacilitiesThatAreOffReadTransparent) {
    FX_REQUIRE_GL();
    const std::string sum =
        "vec4 missing(vec2 p) { return texture(stateTex, p) + texture(preTex, p) + texture(echoTex0, p)"
        " + texture(echoTex1, p) + texture(echoTex2, p) + texture(echoTex3, p); }\n";
    struct Case {
        const char* what;
        std::string source;
        MemoryProbe::Setup setup;
    };
    const Case cases[] = {
        {"main pass, nothing on", sum + "void main() { fragColor = missing(i_uv / maxUV); }\n", nullptr},
        // The memory pass reads the pre-pass and the echoes it cannot see; its memory starts empty.
        {"memory pass", sum + "vec4 fxState(vec2 p) { return missing(p); }\n"
                              "void main() { fragColor = stateAt(i_uv / maxUV); }\n",
         [](MemoryProbe& m) { m.EnableState(); }},
        // The pre-pass reads its own target, the memory and the echoes, none of which it may see.
        {"pre-pass", sum + "vec4 fxPre(vec2 p) { return missing(p); }\n"
                           "void main() { fragColor = preAt(i_uv / maxUV); }\n",
         [](MemoryProbe& m) { m.EnablePre(0.5f, 1036800.0, 4, 4); }},
    };
    for (const Case& c : cases) {
        MemoryProbe fx(c.source, c.setup);
        MemoryHost host(fx, 8, 8);
        ASSERT_TRUE(host.Init(8, 8)) << c.what;
        ASSERT_EQ(host.Frame(1.0), ffgl::FF_SUCCESS) << c.what;
        const fxtest::Rgba p = host.Pixel(3, 3);
        EXPECT_EQ(p.r, 0.0f) << c.what;
        EXPECT_EQ(p.g, 0.0f) << c.what;
        EXPECT_EQ(p.b, 0.0f) << c.what;
        EXPECT_EQ(p.a, 0.0f) << c.what << ": an opaque black read";
    }
}

// The pre-pass sees the render size as resolution and its own texel; the memory pass sees the
// viewport and the pre-pass result; the main pass sees both sizes.
TEST(PrePass, PassInputsAndRecreationOnRenderScaleOnly) {
    FX_REQUIRE_GL();
    const char* source =
        "vec4 fxPre(vec2 p) { return vec4(resolution, 1.0 / preTexel); }\n"
        "vec4 fxState(vec2 p) { return vec4(resolution, preAt(p).xy) + vec4(0.0, 0.0, 0.0, stateAt(p).a > 0.0 ? 1000.0 : 0.0); }\n"
        "void main() { vec2 uv = i_uv / maxUV;\n"
        "    fragColor = uv.x < 0.5 ? vec4(1.0 / stateTexel, 1.0 / preTexel) : stateAt(uv); }\n";
    MemoryProbe fx(source, [](MemoryProbe& m) {
        m.EnableState(1.0f, 1);
        m.EnablePre(0.5f);
    });
    MemoryHost host(fx, 64, 36);
    ASSERT_TRUE(host.Init(32, 18));
    fx.Set("Render_Scale", 1.0f);  // Full
    ASSERT_EQ(host.Frame(1.0), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().PreWidth(), 64);
    EXPECT_EQ(fx.Memory().PreHeight(), 36);
    const fxtest::Rgba sizes = host.Pixel(2, 2);
    EXPECT_NEAR(sizes.r, 64.0f, 1e-3);
    EXPECT_NEAR(sizes.g, 36.0f, 1e-3);
    EXPECT_NEAR(sizes.b, 64.0f, 1e-3);
    EXPECT_NEAR(sizes.a, 36.0f, 1e-3);
    const fxtest::Rgba state = host.Pixel(50, 20);
    EXPECT_EQ(state.r, 64.0f);
    EXPECT_EQ(state.g, 36.0f);
    EXPECT_EQ(state.b, 64.0f);
    EXPECT_EQ(state.a, 36.0f);

    ASSERT_EQ(host.Frame(1.0 + kFrame), ffgl::FF_SUCCESS);
    EXPECT_EQ(host.Pixel(50, 20).a, 1036.0f) << "the memory carries over";

    fx.Set("Render_Scale", 3.0f);  // 50 %: the pre-pass follows the render size, the memory stays
    ASSERT_EQ(host.Frame(1.0 + 2 * kFrame), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().PreWidth(), 32);
    EXPECT_EQ(fx.Memory().PreHeight(), 18);
    EXPECT_EQ(fx.Memory().StateWidth(), 64);
    // The main pass now draws into an 8-bit target, so the memory is read directly.
    auto memoryTexel = [&fx] {
        const fxgl::RenderTarget& newest = fx.Memory().StateNewest();
        return fxtest::ReadTarget(newest)[static_cast<size_t>(10 * newest.Width() + 10)];
    };
    const fxtest::Rgba halfState = memoryTexel();
    EXPECT_EQ(halfState.r, 64.0f) << "the memory pass sees the viewport";
    EXPECT_EQ(halfState.b, 32.0f) << "the pre-pass sees the render size";
    EXPECT_EQ(halfState.a, 1018.0f) << "a render-scale change keeps the memory";

    ASSERT_TRUE(host.Resize(48, 36));
    ASSERT_EQ(host.Frame(1.0 + 3 * kFrame), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Memory().StateWidth(), 48);
    EXPECT_EQ(memoryTexel().a, 18.0f) << "a viewport resize re-creates and clears the memory";
}

// Bottom half: the four echoes' red; top left: their ages; top right: echoCount.
const char* const kEchoProbe =
    "void main() { vec2 uv = i_uv / maxUV;\n"
    "    if (uv.y < 0.5) fragColor = vec4(echoAt(0, uv).r, echoAt(1, uv).r, echoAt(2, uv).r, echoAt(3, uv).r);\n"
    "    else if (uv.x < 0.5) fragColor = echoAge;\n"
    "    else fragColor = vec4(float(echoCount)); }\n";

struct EchoView {
    float red[4];
    float age[4];
    float count;
};

// Echo tests run at 32 x 8, which keeps the analysis fields small (480 x 120).
EchoView ReadEchoes(const MemoryHost& host) {
    const fxtest::Rgba e = host.Pixel(4, 2);
    const fxtest::Rgba a = host.Pixel(2, 6);
    return {{e.r, e.g, e.b, e.a}, {a.r, a.g, a.b, a.a}, host.Pixel(28, 6).r};
}

// Input of frame k: red k / 255.
float Red(int k) { return static_cast<float>(k) / 255.0f; }

TEST(EchoHistory, CaptureScheduleFrameByFrame) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kEchoProbe, [](MemoryProbe& m) { m.EnableHistory(4); });
    MemoryHost host(fx, 32, 8);
    ASSERT_TRUE(host.Init(8, 8));
    const double t0 = 20.0;
    std::vector<int> captures;
    for (int k = 0; k <= 22; ++k) {
        host.Fill(static_cast<unsigned char>(k), 0, 0, 255);
        const double now = t0 + k * kFrame;
        ASSERT_EQ(host.Frame(now), ffgl::FF_SUCCESS);
        if (fx.Memory().EchoLastCapture() == now) captures.push_back(k);
        const EchoView v = ReadEchoes(host);
        EXPECT_EQ(v.count, 4.0f);
        // Newest first; until four captures exist the first frame fills the rest.
        for (int i = 0; i < 4; ++i) {
            const int back = static_cast<int>(captures.size()) - 1 - i;
            const int frame = back >= 0 ? captures[static_cast<size_t>(back)] : 0;
            EXPECT_NEAR(v.red[i], Red(frame), 0.5f / 255.0f) << "frame " << k << ", echo " << i;
            EXPECT_NEAR(v.age[i], static_cast<float>(now - (t0 + frame * kFrame)), 1e-4) << "frame " << k;
        }
    }
    EXPECT_EQ(captures, (std::vector<int>{0, 7, 14, 21}));
    EXPECT_EQ(fx.Memory().EchoWidth(), 16);
    EXPECT_EQ(fx.Memory().EchoHeight(), 8);  // 8 x 0.5 = 4, raised to 8
}

TEST(EchoHistory, RefillOnJumpAndBackwardStep) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kEchoProbe, [](MemoryProbe& m) { m.EnableHistory(4); });
    MemoryHost host(fx, 32, 8);
    ASSERT_TRUE(host.Init(8, 8));
    // Times in sixteenths of a second are exact, so the 1.5 s boundary is met exactly.
    for (int k = 0; k <= 14; ++k) {
        host.Fill(static_cast<unsigned char>(k), 0, 0, 255);
        ASSERT_EQ(host.Frame(k * 0.0625), ffgl::FF_SUCCESS);
    }
    struct Step {
        const char* what;
        double time;
        bool refilled;
    };
    const double base = 14 * 0.0625;
    const Step steps[] = {
        {"a jump of exactly 1.5 s is an ordinary capture", base + 1.5, false},
        {"a jump of more than 1.5 s refills", base + 3.01, true},
        {"a step backwards refills", base + 2.0, true},
    };
    int value = 100;
    for (const Step& s : steps) {
        host.Fill(static_cast<unsigned char>(value), 0, 0, 255);
        ASSERT_EQ(host.Frame(s.time), ffgl::FF_SUCCESS) << s.what;
        const EchoView v = ReadEchoes(host);
        EXPECT_NEAR(v.red[0], Red(value), 0.5f / 255.0f) << s.what;
        EXPECT_EQ(v.age[0], 0.0f) << s.what;
        for (int i = 1; i < 4; ++i) {
            if (s.refilled) {
                EXPECT_NEAR(v.red[i], Red(value), 0.5f / 255.0f) << s.what << ", echo " << i;
                EXPECT_EQ(v.age[i], 0.0f) << s.what;
            } else {
                EXPECT_GT(v.age[i], 1.0f) << s.what << ", echo " << i;
            }
        }
        value += 10;
    }
}

TEST(EchoHistory, TwoFramesRepeatTheOlderOne) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kEchoProbe, [](MemoryProbe& m) { m.EnableHistory(2); });
    MemoryHost host(fx, 32, 8);
    ASSERT_TRUE(host.Init(8, 8));
    for (int k = 0; k <= 14; ++k) {
        host.Fill(static_cast<unsigned char>(k), 0, 0, 255);
        ASSERT_EQ(host.Frame(k * kFrame), ffgl::FF_SUCCESS);
    }
    // Captures at 0, 7 and 14: the write index has wrapped to 0, so the newest is slot 1.
    EXPECT_EQ(fx.Memory().EchoWrite(), 0);
    const EchoView v = ReadEchoes(host);
    EXPECT_EQ(v.count, 2.0f);
    EXPECT_NEAR(v.red[0], Red(14), 0.5f / 255.0f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(v.red[i], Red(7), 0.5f / 255.0f) << "echo " << i;
        EXPECT_NEAR(v.age[i], static_cast<float>(7 * kFrame), 1e-4) << "echo " << i;
    }
}

// A pre-pass target that cannot be made (wider than any GL texture) is logged once; every frame
// still renders, and the effect's preTex reads an empty unit with preTexel 0, never the input.
TEST(MemoryFailure, MissingTargetLogsOnceAndFrameRendersWithout) {
    FX_REQUIRE_GL();
    MemoryProbe fx("vec4 fxPre(vec2 p) { return vec4(1.0); }\n"
                   "void main() { vec2 uv = i_uv / maxUV;\n"
                   "    fragColor = uv.x < 0.5 ? preAt(uv) : vec4(preTexel, 0.5, 0.5); }\n",
                   [](MemoryProbe& m) { m.EnablePre(0.5f, 1036800.0, 1 << 20, 8); });
    MemoryHost host(fx, 8, 8);
    ASSERT_TRUE(host.Init(8, 8));
    host.Fill(200, 100, 50, 255);
    testing::internal::CaptureStdout();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(host.Frame(k * kFrame), ffgl::FF_SUCCESS);
    const std::string log = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t p = log.find("Pre-pass"); p != std::string::npos; p = log.find("Pre-pass", p + 1)) ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_EQ(fx.Memory().PreWidth(), 0);
    const fxtest::Rgba pre = host.Pixel(1, 1);
    EXPECT_EQ(pre.r, 0.0f);
    EXPECT_EQ(pre.g, 0.0f);
    EXPECT_EQ(pre.b, 0.0f);
    const fxtest::Rgba texel = host.Pixel(6, 1);
    EXPECT_EQ(texel.r, 0.0f);
    EXPECT_EQ(texel.g, 0.0f);
    // The refused texture left its GL error in the context; it must not reach the next test's checks.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

TEST(MemoryFailure, ProgramThatDoesNotCompileFailsInitialisation) {
    FX_REQUIRE_GL();
    // EnableState without fxState: the memory text cannot compile.
    MemoryProbe fx("void main() { fragColor = vec4(1.0); }\n", [](MemoryProbe& m) { m.EnableState(); });
    MemoryHost host(fx, 8, 8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host.Init(8, 8));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
}

}  // namespace
