// The flow window in passes of its own (per-texel terms, then rows, then the physics pass summing
// rows) against the physics pass that read the signal at every window tap itself
// (fixtures/phys_one_pass.frag.glsl), on a soft body moving across a textured field, into float
// targets. Only the order of the sums and the filtered reads of the terms instead of the signal
// differ, so the two agree to float rounding, scaled by how strongly the solve amplifies its sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "fx/Pass.h"
#include "fx/fields/FlowWindow.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "Shaders.h"

namespace {

using fxtest::Rgba;

// Largest difference allowed, relative to 1 + |value|: each of the 25 window products and their sums
// round at 2^-24 (6e-8) relative, the filtered reads of the terms instead of the signal differ by the
// filter's own rounding, and the solve (a ratio of sums) amplifies that; llvmpipe gives up to 5.1e-6
// on these cases, the bound six times that. Terms beyond the edges taken from the edge texels instead
// give differences of 4e-5 to 0.4 here.
constexpr float kBound = 3e-5f;

// Mask field channels g (soft mask) and a (luma) of a disc of radius 6 at (cx, cy) over a ripple,
// so every texel has a gradient; r and b hold values the flow must not read.
std::vector<float> Body(int w, int h, float cx, float cy) {
    std::vector<float> texels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            const float mask = std::clamp((6.0f - d) / 3.0f, 0.0f, 1.0f);
            const float luma = 0.3f + 0.4f * mask + 0.1f * std::sin(0.7f * x) * std::cos(0.9f * y);
            texels.insert(texels.end(), {0.9f, mask, 0.2f, luma});
        }
    }
    return texels;
}

// Spring target of the previous frame: rg spring velocity, ba the previous frame's mask and luma.
std::vector<float> Spring(int w, int h, float cx, float cy) {
    std::vector<float> texels = Body(w, h, cx, cy);
    for (size_t i = 0; i < texels.size(); i += 4) {
        const float mask = texels[i + 1], luma = texels[i + 3];
        texels[i] = 0.3f * mask;
        texels[i + 1] = -0.2f * mask;
        texels[i + 2] = mask;
        texels[i + 3] = luma;
    }
    return texels;
}

// Physics field of the previous frame: a velocity and displacement that vary across the field.
std::vector<float> Physics(int w, int h) {
    std::vector<float> texels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            texels.insert(texels.end(), {0.5f * std::sin(0.3f * x), 0.4f * std::cos(0.2f * y), 0.01f * std::sin(0.5f * y),
                                         -0.02f * std::cos(0.4f * x)});
        }
    }
    return texels;
}

TEST(FlowPassGL, SeparatePassesMatchTheOnePassWindowToFloatRounding) {
    FX_REQUIRE_GL();
    std::ifstream in(std::string(FX_FIXTURE_DIR) + "/phys_one_pass.frag.glsl", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty());
    fxgl::ScreenQuad quad;
    fxgl::ShaderProgram onePass, phys;
    fx::FlowWindow flow;
    ASSERT_TRUE(quad.Initialise());
    ASSERT_TRUE(onePass.Compile(kPassVS, text.str().c_str()));
    ASSERT_TRUE(phys.Compile(kPassVS, kPhysFS));
    ASSERT_TRUE(flow.Compile());

    // Odd sizes, wider than the window's reach from either edge.
    const int w = 37, h = 23;
    ASSERT_TRUE(flow.Ensure(w, h));
    fxgl::RenderTarget expected, actual;
    ASSERT_TRUE(expected.Create(w, h, GL_RGBA32F, 2));
    ASSERT_TRUE(actual.Create(w, h, GL_RGBA32F, 2));
    const GLuint physTex = fxtest::MakeTextureF(w, h, Physics(w, h));
    fx::HostBindings host;
    host.Record();

    // Where the body is now and where it was; the last one overlaps the field's corner, so the
    // window's taps beyond the edges count.
    const struct {
        const char* what;
        float cx, cy, px, py, dt, warm, inertia;
    } cases[] = {
        {"moving right", 18.0f, 11.0f, 16.5f, 11.0f, 1.0f / 60.0f, 1.0f, 1.0f},
        {"moving diagonally, slow frames", 20.0f, 12.0f, 17.0f, 9.0f, 1.0f / 15.0f, 1.0f, 2.0f},
        {"still, fast frames", 18.0f, 11.0f, 18.0f, 11.0f, 1.0f / 240.0f, 1.0f, 0.5f},
        {"leaving the corner", 2.0f, 1.0f, 4.0f, 3.0f, 1.0f / 60.0f, 1.0f, 1.0f},
        {"warming up", 18.0f, 11.0f, 16.0f, 12.0f, 1.0f / 60.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const GLuint field = fxtest::MakeTextureF(w, h, Body(w, h, c.cx, c.cy));
        const GLuint spring = fxtest::MakeTextureF(w, h, Spring(w, h, c.px, c.py));
        auto bind = [&](fx::PassScope& pass) {
            pass.Texture(0, "fieldTex", field);
            pass.Texture(1, "physTex", physTex);
            pass.Texture(2, "physVTex", spring);
            pass.Uniform("fieldTexel", 1.0f / w, 1.0f / h);
            pass.Uniform("dt", c.dt);
            pass.Uniform("warm", c.warm);
            pass.Uniform("inertia", c.inertia);
        };
        {
            fx::PassScope pass(onePass, &expected);
            bind(pass);
            pass.Draw(quad);
        }
        flow.Run(field, spring, c.dt, quad, host);
        {
            fx::PassScope pass(phys, &actual);
            bind(pass);
            flow.Bind(pass, 3, 4);
            pass.Draw(quad);
        }
        // Velocity (uv/s, within 4), displacement (uv, within 0.08), spring velocity, signal.
        bool moving = false;
        for (int colour = 0; colour < 2; ++colour) {
            const std::vector<Rgba> want = fxtest::ReadTarget(expected, colour);
            const std::vector<Rgba> got = fxtest::ReadTarget(actual, colour);
            ASSERT_EQ(want.size(), got.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const float a[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
                const float b[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
                for (int k = 0; k < 4; ++k) {
                    ASSERT_TRUE(std::isfinite(b[k])) << c.what;
                    const float diff = std::fabs(a[k] - b[k]) / (1.0f + std::fabs(a[k]));
                    EXPECT_LE(diff, kBound) << c.what << ": colour " << colour << " channel " << k << " texel "
                                            << i % w << "," << i / w << ": " << a[k] << " vs " << b[k];
                }
                moving = moving || (colour == 0 && (std::fabs(a[0]) > 0.05f || std::fabs(a[1]) > 0.05f));
            }
        }
        // Not trivially equal: a warm field carries velocity from the flow or the previous frame.
        EXPECT_EQ(moving, c.warm > 0.0f) << c.what;
        fxtest::DeleteTexture(field);
        fxtest::DeleteTexture(spring);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    fxtest::DeleteTexture(physTex);
    expected.Release();
    actual.Release();
    flow.Release();
    phys.Release();
    onePass.Release();
    quad.Release();
}

}  // namespace
