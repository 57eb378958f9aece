// The mask-field passes, one at a time on tiny targets, against their formulas computed on the CPU.
// Inputs are laid out so that every tap lands on a texel centre, making filtering exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GLTestSupport.h"
#include "fx/Pass.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "Shaders.h"

namespace {

using fxtest::Rgba;

using fxtest::kHalfTol;

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Owns the GL objects a test uses. GoogleTest builds a new fixture for each test, so no program,
// target or texture list carries over.
class PassFixture : public testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        ASSERT_TRUE(quad.Initialise());
    }
    // GoogleTest calls this even after a fatal failure in SetUp or in the test body, so these
    // releases can also meet objects that were never created.
    void TearDown() override {
        quad.Release();
        program.Release();
        target.Release();
        for (GLuint t : textures) fxtest::DeleteTexture(t);
    }
    // Hands a texture over to TearDown for deletion and returns the same name, so a creation call
    // can be wrapped in place. A tracked texture must not be deleted elsewhere.
    GLuint Track(GLuint texture) {
        textures.push_back(texture);
        return texture;
    }

    fxgl::ScreenQuad quad;
    fxgl::ShaderProgram program;
    fxgl::RenderTarget target;
    std::vector<GLuint> textures;
};

struct Texel8 {
    unsigned char r, g, b, a;
};

// The mask pass: 2x2 supersampled mask and alpha-weighted luma per field texel.
TEST_F(PassFixture, MaskPassInEveryMode) {
    // The field is 4 x 2; the picture 8 x 4 inside a padded 10 x 6 texture, so maxUV < 1.
    const int fw = 4, fh = 2, pw = 8, ph = 4, tw = 10, th = 6;
    std::vector<Texel8> texels(static_cast<size_t>(tw * th));
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            Texel8& t = texels[static_cast<size_t>(y * tw + x)];
            // A stray tap here would shift the result: the padding has alpha 1, and its luma of
            // 0.413 lies above the key's soft edge, so modes 0 and 1 would both count it as full
            // mask.
            if (x >= pw || y >= ph) {
                t = {255, 0, 255, 255};  // padding that must never be sampled
                continue;
            }
            // Scatters alpha over the byte range so that neighbouring taps differ: x = 7, y = 3
            // gives 532 % 256 = 20.
            const unsigned char a = static_cast<unsigned char>((x * 37 + y * 91) % 256);
            // Premultiplied: colour never exceeds alpha. One transparent texel with stored colour.
            t = {static_cast<unsigned char>(a * ((x + 1) % 3) / 2), static_cast<unsigned char>(a * (y % 2)),
                 static_cast<unsigned char>(a / 3), a};
            // Exercises the zero-alpha guard: this texel must add nothing to luma in spite of its
            // stored 200s, yet it still counts as a full tap in mode 2.
            if (x == 3 && y == 1) t = {200, 200, 200, 0};
        }
    }
    std::vector<unsigned char> bytes;
    for (const auto& t : texels) bytes.insert(bytes.end(), {t.r, t.g, t.b, t.a});
    const GLuint input = Track(fxtest::MakeTexture8(tw, th, bytes));
    ASSERT_TRUE(program.Compile(kPassVS, kMaskFS));
    ASSERT_TRUE(target.Create(fw, fh, GL_RGBA16F));

    const float lumaKey = 0.3f;
    for (int mode = 0; mode < 3; ++mode) {
        {
            // The inner block destroys the pass object before the target is read back.
            fx::PassScope pass(program, &target);
            pass.Texture(0, "inputTexture", input);
            // The used part of the texture: 8 / 10 = 0.8 across and 4 / 6 = 0.667 up.
            pass.Uniform("maxUV", float(pw) / tw, float(ph) / th);
            pass.Uniform("fieldTexel", 1.0f / fw, 1.0f / fh);
            pass.Uniform("maskMode", float(mode) + 0.2f);  // the shader rounds
            pass.Uniform("lumaKey", lumaKey);
            pass.Draw(quad);
        }
        const auto out = fxtest::ReadTarget(target);
        for (int fy = 0; fy < fh; ++fy) {
            for (int fx = 0; fx < fw; ++fx) {
                float m = 0, l = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // Field texel (fx, fy) covers the picture texels from (2fx, 2fy) to (2fx +
                        // 1, 2fy + 1). The last one, (3, 1), reads columns 6 and 7 of rows 2 and
                        // 3, just short of the padding.
                        const Texel8& t = texels[static_cast<size_t>((2 * fy + dy) * tw + 2 * fx + dx)];
                        const float a = t.a / 255.0f;
                        float s[3] = {0, 0, 0};
                        // Luma is keyed on straight colour, so the premultiplication is divided
                        // out. Near-zero alpha leaves black instead of dividing by zero.
                        if (a > 1e-4f) {
                            s[0] = t.r / 255.0f / a;
                            s[1] = t.g / 255.0f / a;
                            s[2] = t.b / 255.0f / a;
                        }
                        const float y = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
                        float tap = a;
                        // The key has a soft edge from 0.26 to 0.34, so a luma of 0.3 gives 0.5.
                        // Alpha only gates the tap here; it does not scale it.
                        if (mode == 1) tap = Smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, y) * (a >= 1e-4f ? 1.0f : 0.0f);
                        if (mode == 2) tap = 1.0f;
                        m += tap;
                        // Weighting by alpha keeps faint texels from counting as bright ones. This
                        // sum does not depend on the mode.
                        l += y * a;
                    }
                }
                const Rgba& got = out[static_cast<size_t>(fy * fw + fx)];
                SCOPED_TRACE(testing::Message() << "mode " << mode << " texel " << fx << "," << fy);
                EXPECT_NEAR(got.r, m / 4, kHalfTol);
                EXPECT_NEAR(got.g, 0.0f, kHalfTol);
                EXPECT_NEAR(got.b, 0.0f, kHalfTol);
                EXPECT_NEAR(got.a, l / 4, kHalfTol);
            }
        }
    }
}

// Both blur passes: small Gaussian into g, 3-texel-stride wide Gaussian into b, edges clamped.
TEST_F(PassFixture, SeparableBlursWithClampedEdges) {
    // The wide kernel reaches 7 * 3 = 21 texels each way, so at every position in both directions
    // at least one end runs past the edge and is clamped.
    const int w = 24, h = 20;
    std::vector<float> field(static_cast<size_t>(w * h * 4));
    auto at = [&](std::vector<float>& v, int x, int y, int c) -> float& {
        return v[static_cast<size_t>((y * w + x) * 4 + c)];
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A lone bright texel shows the kernel's shape, and a bright block touching two edges
            // makes clamped taps repeat 1 rather than background. Elsewhere the pattern runs from
            // 0 to 0.4.
            at(field, x, y, 0) = (x == 5 && y == 7) || (x > 17 && y > 12) ? 1.0f : 0.1f * ((x * 7 + y * 3) % 5);
            // Channels 1 and 2 stay 0 in the source, so anything found in g and b was written by
            // the pass.
            at(field, x, y, 3) = 0.25f;
        }
    }
    const GLuint source = Track(fxtest::MakeTextureF(w, h, field));
    ASSERT_TRUE(program.Compile(kPassVS, kBlurFS));
    ASSERT_TRUE(target.Create(w, h, GL_RGBA16F));
    // The vertical pass reads the first target while it draws, so it needs another to write to.
    // TearDown does not know this one, hence the explicit release after readback.
    fxgl::RenderTarget second;
    ASSERT_TRUE(second.Create(w, h, GL_RGBA16F));

    {
        fx::PassScope pass(program, &target);
        pass.Texture(0, "src", source);
        pass.Uniform("dir", 1.0f / w, 0.0f);
        pass.Uniform("passIndex", 0.0f);
        pass.Draw(quad);
    }
    {
        fx::PassScope pass(program, &second);
        pass.Texture(0, "src", target);
        pass.Uniform("dir", 0.0f, 1.0f / h);
        // Index 0 blurs r into both g and b; index 1 blurs g and b each from itself. In both, r
        // and a pass through.
        pass.Uniform("passIndex", 1.0f);
        pass.Draw(quad);
    }
    const auto horizontal = fxtest::ReadTarget(target);
    const auto both = fxtest::ReadTarget(second);
    second.Release();

    // CPU reference of the two passes, read from the half-float intermediate as the GPU does.
    auto blur1D = [](auto sample, int centre, int size, float sigma2, int radius, int stride) {
        float sum = 0, weights = 0;
        for (int i = -radius; i <= radius; ++i) {
            // The divisor is the whole denominator, and i counts taps, not texels, so the stride
            // widens the kernel without changing its weights. The outermost weights are still
            // exp(-2) = 0.135 and exp(-49/32) = 0.216, which is why the sum must be normalised.
            const float wgt = std::exp(-float(i * i) / sigma2);
            // Taps beyond the edge repeat the border texel and keep their weight: centre 2, stride
            // 3 and i = -7 land on -19, read as 0.
            sum += wgt * sample(std::clamp(centre + i * stride, 0, size - 1));
            weights += wgt;
        }
        return sum / weights;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba& hx = horizontal[static_cast<size_t>(y * w + x)];
            auto r = [&](int xi) { return at(field, xi, y, 0); };
            SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
            EXPECT_NEAR(hx.r, at(field, x, y, 0), kHalfTol);
            EXPECT_NEAR(hx.g, blur1D(r, x, w, 8.0f, 4, 1), kHalfTol);
            EXPECT_NEAR(hx.b, blur1D(r, x, w, 32.0f, 7, 3), kHalfTol);
            EXPECT_NEAR(hx.a, 0.25f, kHalfTol);

            const Rgba& v = both[static_cast<size_t>(y * w + x)];
            auto g = [&](int yi) { return horizontal[static_cast<size_t>(yi * w + x)].g; };
            auto b = [&](int yi) { return horizontal[static_cast<size_t>(yi * w + x)].b; };
            EXPECT_NEAR(v.r, at(field, x, y, 0), kHalfTol);
            EXPECT_NEAR(v.g, blur1D(g, y, h, 8.0f, 4, 1), kHalfTol);
            EXPECT_NEAR(v.b, blur1D(b, y, h, 32.0f, 7, 3), kHalfTol);
            EXPECT_NEAR(v.a, 0.25f, kHalfTol);
        }
    }
}

// Temporal smoothing: pass-through while warming up, else a per-channel move toward the new value
// that is faster where the change is large.
TEST_F(PassFixture, FieldSmoothingMovesTowardTheNewField) {
    const int w = 8, h = 1;
    const std::vector<float> current = {0.0f, 0.5f, 1.0f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0.9f, 0.1f, 0.6f, 0.4f,
                                        1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.7f, 0.2f, 0.9f,
                                        0.12f, 0.34f, 0.56f, 0.78f, 0.4f, 0.4f, 0.4f, 0.4f};
    std::vector<float> previous(current.size());
    // Gives both small and large changes. Value 3 moves from 0.19 to 0.2, below the 0.06
    // threshold; value 4 moves from 0.71 to 0.3, above 0.35.
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = std::fmod(current[i] * 3.7f + 0.15f * i, 1.0f);
    const GLuint cur = Track(fxtest::MakeTextureF(w, h, current));
    const GLuint prev = Track(fxtest::MakeTextureF(w, h, previous));
    ASSERT_TRUE(program.Compile(kPassVS, kFieldSmoothFS));
    ASSERT_TRUE(target.Create(w, h, GL_RGBA16F));

    // The cases cover a usual minimum rate, a minimum of 0 where small changes hold the old value,
    // a minimum of 1 that takes the new value at once, and the warm-up.
    const struct {
        float amin;
        float warm;
    } cases[] = {{0.28f, 1.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {0.28f, 0.0f}};
    for (const auto& c : cases) {
        {
            fx::PassScope pass(program, &target);
            pass.Texture(0, "curTex", cur);
            pass.Texture(1, "prevTex", prev);
            pass.Uniform("amin", c.amin);
            pass.Uniform("warm", c.warm);
            pass.Draw(quad);
        }
        const auto out = fxtest::ReadTarget(target);
        for (int x = 0; x < w; ++x) {
            // Indexes the texel as an array, which relies on Rgba holding r, g, b and a as
            // consecutive floats.
            const float* got = &out[static_cast<size_t>(x)].r;
            for (int ch = 0; ch < 4; ++ch) {
                const float cv = current[static_cast<size_t>(x * 4 + ch)];
                const float pv = previous[static_cast<size_t>(x * 4 + ch)];
                // A change of 0.205 with amin 0.28 gives 0.28 + 0.5 = 0.78. A change of 0.35 or
                // more would give 1.28, and the clamp stops it from overshooting the new value.
                const float k = std::clamp(c.amin + Smoothstep(0.06f, 0.35f, std::fabs(cv - pv)), 0.0f, 1.0f);
                const float expected = c.warm > 0.5f ? pv + (cv - pv) * k : cv;
                EXPECT_NEAR(got[ch], expected, kHalfTol)
                    << "amin " << c.amin << " warm " << c.warm << " texel " << x << " channel " << ch;
            }
        }
    }
}

TEST_F(PassFixture, BlitCopiesItsSource) {
    // The four texels all differ, so a flipped axis or swapped channels would fail the comparison.
    const std::vector<float> pixels = {0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.8f, 0.7f, 1.0f,
                                       0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    const GLuint source = Track(fxtest::MakeTextureF(2, 2, pixels));
    ASSERT_TRUE(program.Compile(kPassVS, kBlitFS));
    ASSERT_TRUE(target.Create(2, 2, GL_RGBA16F));
    {
        fx::PassScope pass(program, &target);
        pass.Texture(0, "src", source);
        pass.Draw(quad);
    }
    const auto out = fxtest::ReadTarget(target);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].r, pixels[i * 4 + 0], kHalfTol) << "texel " << i;
        EXPECT_NEAR(out[i].g, pixels[i * 4 + 1], kHalfTol) << "texel " << i;
        EXPECT_NEAR(out[i].b, pixels[i * 4 + 2], kHalfTol) << "texel " << i;
        EXPECT_NEAR(out[i].a, pixels[i * 4 + 3], kHalfTol) << "texel " << i;
    }
}

}  // namespace
