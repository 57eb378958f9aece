// Passes that stopped computing the same thing twice must give exactly the same bits as before: the
// physics pass writes the physics field and the spring in one draw into two colours (the flow solve
// used to run once per target), and the motion reveal marks changed texels once per texel (each
// texel used to test all nine of its neighbours itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "fx/Pass.h"
#include "gl/PingPong.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "Shaders.h"

namespace {

using fxtest::Rgba;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Deterministic values in [lo, hi): a body-like field with edges, so the flow solve has gradients.
std::vector<float> Noise(int w, int h, unsigned seed, float lo, float hi) {
    std::vector<float> values(static_cast<size_t>(w) * h * 4);
    uint32_t state = seed * 2654435761u + 1u;
    for (float& v : values) {
        state = state * 1664525u + 1013904223u;
        v = lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
    return values;
}

bool SameBits(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgba)) == 0;
}

TEST(PhysicsPassGL, OneDrawGivesTheTwoDrawOutputsBitForBit) {
    FX_REQUIRE_GL();
    const std::string twoDrawText = ReadFile(std::string(FX_FIXTURE_DIR) + "/phys_two_draw.frag.glsl");
    // The one-draw pass as it was before its window sums moved into passes of their own
    // (FlowPassTest compares those with it).
    const std::string oneDrawText = ReadFile(std::string(FX_FIXTURE_DIR) + "/phys_one_pass.frag.glsl");
    ASSERT_FALSE(twoDrawText.empty());
    ASSERT_FALSE(oneDrawText.empty());
    fxgl::ScreenQuad quad;
    fxgl::ShaderProgram single, twoDraw;
    ASSERT_TRUE(quad.Initialise());
    ASSERT_TRUE(single.Compile(kPassVS, oneDrawText.c_str()));
    ASSERT_TRUE(twoDraw.Compile(kPassVS, twoDrawText.c_str()));

    // Tiny, but wider than the 5 x 5 window (spaced 1.5 texels) and the 2.5-texel neighbour ring.
    const int w = 12, h = 9;
    const GLuint field = fxtest::MakeTextureF(w, h, Noise(w, h, 1, 0.0f, 1.0f));
    const GLuint phys = fxtest::MakeTextureF(w, h, Noise(w, h, 2, -0.08f, 0.08f));
    const GLuint spring = fxtest::MakeTextureF(w, h, Noise(w, h, 3, -0.5f, 1.0f));
    fxgl::RenderTarget both, springOnly, fieldOnly;
    ASSERT_TRUE(both.Create(w, h, GL_RGBA16F, 2));
    ASSERT_TRUE(springOnly.Create(w, h, GL_RGBA16F));
    ASSERT_TRUE(fieldOnly.Create(w, h, GL_RGBA16F));

    const struct {
        float dt, warm, inertia;
    } cases[] = {{1.0f / 60.0f, 1.0f, 1.0f}, {1.0f / 24.0f, 1.0f, 2.0f}, {1.0f / 240.0f, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        auto bind = [&](fx::PassScope& pass) {
            pass.Texture(0, "fieldTex", field);
            pass.Texture(1, "physTex", phys);
            pass.Texture(2, "physVTex", spring);
            pass.Uniform("fieldTexel", 1.0f / w, 1.0f / h);
            pass.Uniform("dt", c.dt);
            pass.Uniform("warm", c.warm);
            pass.Uniform("inertia", c.inertia);
        };
        {
            fx::PassScope pass(single, &both);
            bind(pass);
            pass.Draw(quad);
        }
        for (int stage = 0; stage < 2; ++stage) {
            fx::PassScope pass(twoDraw, stage == 0 ? &springOnly : &fieldOnly);
            bind(pass);
            pass.Uniform("stage", static_cast<float>(stage));
            pass.Draw(quad);
        }
        const std::vector<Rgba> fieldOut = fxtest::ReadTarget(both, 0);
        const std::vector<Rgba> springOut = fxtest::ReadTarget(both, 1);
        EXPECT_TRUE(SameBits(fieldOut, fxtest::ReadTarget(fieldOnly))) << "physics field, dt " << c.dt;
        EXPECT_TRUE(SameBits(springOut, fxtest::ReadTarget(springOnly))) << "spring, dt " << c.dt;
        // Not trivially equal: the outputs carry the flow and the spring, not zeros.
        bool moving = false;
        for (const Rgba& p : springOut) moving = moving || p.r != 0.0f || p.g != 0.0f;
        EXPECT_EQ(moving, c.warm > 0.0f) << "dt " << c.dt;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    for (GLuint t : {field, phys, spring}) fxtest::DeleteTexture(t);
    both.Release();
    springOnly.Release();
    fieldOnly.Release();
    single.Release();
    twoDraw.Release();
    quad.Release();
}

// The trail from the change marks against the one-pass trail, on RGBA8 pictures like the stabilised
// ones: a random picture, the previous one a little off everywhere and far off in places, for
// thresholds from the most to the least sensitive.
TEST(RevealPassGL, ChangeMarksGiveTheOnePassTrailBitForBit) {
    FX_REQUIRE_GL();
    const std::string onePassText = ReadFile(std::string(FX_FIXTURE_DIR) + "/reveal_one_pass.frag.glsl");
    ASSERT_FALSE(onePassText.empty());
    fxgl::ScreenQuad quad;
    fxgl::ShaderProgram onePass, change, trail;
    ASSERT_TRUE(quad.Initialise());
    ASSERT_TRUE(onePass.Compile(kPassVS, onePassText.c_str()));
    ASSERT_TRUE(change.Compile(kPassVS, kRevealChangeFS));
    ASSERT_TRUE(trail.Compile(kPassVS, kRevealFS));

    const int w = 13, h = 9;
    std::vector<unsigned char> cur(static_cast<size_t>(w) * h * 4), prev(cur.size()), hist(cur.size());
    uint32_t state = 7u;
    auto next = [&state]() { return (state = state * 1664525u + 1013904223u) >> 24; };
    for (size_t i = 0; i < cur.size(); i += 4) {
        const bool far = next() < 90;
        for (size_t c = 0; c < 4; ++c) {
            cur[i + c] = static_cast<unsigned char>(next());
            const int near = static_cast<int>(cur[i + c]) + static_cast<int>(next() % 13) - 6;
            prev[i + c] = static_cast<unsigned char>(far ? next() : std::clamp(near, 0, 255));
            hist[i + c] = static_cast<unsigned char>(next());
        }
    }
    const GLuint curTex = fxtest::MakeTexture8(w, h, cur);
    const GLuint prevTex = fxtest::MakeTexture8(w, h, prev);
    const GLuint histTex = fxtest::MakeTexture8(w, h, hist);
    fxgl::RenderTarget marks, expected, actual;
    ASSERT_TRUE(marks.Create(w, h, GL_R8));
    ASSERT_TRUE(expected.Create(w, h, GL_RGBA32F));
    ASSERT_TRUE(actual.Create(w, h, GL_RGBA32F));

    for (float thr : {0.03f, 0.085f, 0.14f}) {
        {
            fx::PassScope pass(onePass, &expected);
            pass.Texture(0, "curTex", curTex);
            pass.Texture(1, "prevTex", prevTex);
            pass.Texture(2, "histTex", histTex);
            pass.Uniform("texel", 1.0f / w, 1.0f / h);
            pass.Uniform("thr", thr);
            pass.Uniform("decay", 0.9f);
            pass.Uniform("warm", 1.0f);
            pass.Draw(quad);
        }
        {
            fx::PassScope pass(change, &marks);
            pass.Texture(0, "curTex", curTex);
            pass.Texture(1, "prevTex", prevTex);
            pass.Uniform("thr", thr);
            pass.Draw(quad);
        }
        {
            fx::PassScope pass(trail, &actual);
            pass.Texture(0, "changeTex", marks);
            pass.Texture(2, "histTex", histTex);
            pass.Uniform("texel", 1.0f / w, 1.0f / h);
            pass.Uniform("decay", 0.9f);
            pass.Uniform("warm", 1.0f);
            pass.Draw(quad);
        }
        const std::vector<Rgba> want = fxtest::ReadTarget(expected);
        EXPECT_TRUE(SameBits(want, fxtest::ReadTarget(actual))) << "threshold " << thr;
        // Not trivially equal: the fresh trail (green) is full, partial and empty somewhere.
        int full = 0, partial = 0, none = 0;
        for (const Rgba& p : want) (p.g >= 1.0f ? full : p.g > 0.0f ? partial : none) += 1;
        EXPECT_TRUE(full > 0 && partial > 0 && none > 0) << "threshold " << thr << ": " << full << "/" << partial
                                                          << "/" << none;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    for (GLuint t : {curTex, prevTex, histTex}) fxtest::DeleteTexture(t);
    marks.Release();
    expected.Release();
    actual.Release();
    onePass.Release();
    change.Release();
    trail.Release();
    quad.Release();
}

// The history pair: Older is written, Advance makes it the newest and counts the warm-up down; a
// new size, format or colour count makes the pair anew (cleared when asked) and restarts the warm-up.
TEST(PingPongGL, AlternatesWarmsUpAndRemakesOnChange) {
    FX_REQUIRE_GL();
    fxgl::PingPong pair;
    EXPECT_FALSE(pair.IsValid());
    ASSERT_TRUE(pair.Ensure(4, 2, GL_RGBA16F, true));
    const GLuint first = pair.Newest().Texture();
    const GLuint second = pair.Older().Texture();
    EXPECT_NE(first, second);
    EXPECT_EQ(pair.WarmUpFramesLeft(), 2);
    EXPECT_EQ(pair.WarmUniform(), 0.0f);
    for (const Rgba& p : fxtest::ReadTarget(pair.Older())) EXPECT_EQ(p.a, 0.0f) << "cleared";

    const struct {
        GLuint newest;
        int warm;
        float uniform;
    } steps[] = {{second, 1, 0.0f}, {first, 0, 1.0f}, {second, 0, 1.0f}};
    for (const auto& step : steps) {
        pair.Advance();
        EXPECT_EQ(pair.Newest().Texture(), step.newest);
        EXPECT_EQ(pair.WarmUpFramesLeft(), step.warm);
        EXPECT_EQ(pair.WarmUniform(), step.uniform);
    }

    ASSERT_TRUE(pair.Ensure(4, 2, GL_RGBA16F, true));
    EXPECT_EQ(pair.WarmUpFramesLeft(), 0) << "same size and format: kept";
    pair.RestartWarmUp();
    EXPECT_EQ(pair.WarmUpFramesLeft(), 2);

    const struct {
        int w, h;
        GLenum format;
        int colours;
    } changes[] = {{8, 2, GL_RGBA16F, 1}, {8, 2, GL_RGBA8, 1}, {8, 2, GL_RGBA8, 2}};
    for (const auto& change : changes) {
        pair.Advance();
        pair.Advance();
        ASSERT_TRUE(pair.Ensure(change.w, change.h, change.format, false, change.colours));
        EXPECT_EQ(pair.WarmUpFramesLeft(), 2);
        EXPECT_EQ(pair.Width(), change.w);
        EXPECT_EQ(pair.Newest().InternalFormat(), change.format);
        EXPECT_EQ(pair.Older().Colours(), change.colours);
        EXPECT_NE(pair.Older().Texture(change.colours - 1), 0u);
    }

    const GLuint names[] = {pair.Newest().Texture(0), pair.Newest().Texture(1), pair.Older().Texture(0),
                            pair.Older().Texture(1)};
    EXPECT_FALSE(pair.Ensure(0, 2, GL_RGBA8, true)) << "a size GL cannot make";
    EXPECT_FALSE(pair.IsValid());
    EXPECT_EQ(pair.WarmUpFramesLeft(), 2);
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << "both released";
    while (glGetError() != GL_NO_ERROR) {
    }
    pair.Release();
}

}  // namespace
