// The physics pass writes the physics field and the spring in one draw into two colours. The flow
// solve used to run twice, once per target; the single draw must give exactly the same bits.
#include <gtest/gtest.h>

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
    ASSERT_FALSE(twoDrawText.empty());
    fxgl::ScreenQuad quad;
    fxgl::ShaderProgram single, twoDraw;
    ASSERT_TRUE(quad.Initialise());
    ASSERT_TRUE(single.Compile(kPassVS, kPhysFS));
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
    EXPECT_EQ(pair.Warm(), 2);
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
        EXPECT_EQ(pair.Warm(), step.warm);
        EXPECT_EQ(pair.WarmUniform(), step.uniform);
    }

    ASSERT_TRUE(pair.Ensure(4, 2, GL_RGBA16F, true));
    EXPECT_EQ(pair.Warm(), 0) << "same size and format: kept";
    pair.ResetWarm();
    EXPECT_EQ(pair.Warm(), 2);

    const struct {
        int w, h;
        GLenum format;
        int colours;
    } changes[] = {{8, 2, GL_RGBA16F, 1}, {8, 2, GL_RGBA8, 1}, {8, 2, GL_RGBA8, 2}};
    for (const auto& change : changes) {
        pair.Advance();
        pair.Advance();
        ASSERT_TRUE(pair.Ensure(change.w, change.h, change.format, false, change.colours));
        EXPECT_EQ(pair.Warm(), 2);
        EXPECT_EQ(pair.Width(), change.w);
        EXPECT_EQ(pair.Newest().InternalFormat(), change.format);
        EXPECT_EQ(pair.Older().Colours(), change.colours);
        EXPECT_NE(pair.Older().Texture(change.colours - 1), 0u);
    }

    const GLuint names[] = {pair.Newest().Texture(0), pair.Newest().Texture(1), pair.Older().Texture(0),
                            pair.Older().Texture(1)};
    EXPECT_FALSE(pair.Ensure(0, 2, GL_RGBA8, true)) << "a size GL cannot make";
    EXPECT_FALSE(pair.IsValid());
    EXPECT_EQ(pair.Warm(), 2);
    for (GLuint name : names) EXPECT_FALSE(glIsTexture(name)) << "both released";
    while (glGetError() != GL_NO_ERROR) {
    }
    pair.Release();
}

}  // namespace
