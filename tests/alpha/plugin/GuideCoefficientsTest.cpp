// The guided filter's coefficients box-averaged in one pass must be the ones worked by the three
// passes of the general case, at every radius the one pass is used for and beyond, up to the edges
// of a guide of a few texels where the boxes are clamped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "GLTestSupport.h"
#include "alpha/AlphaFrame.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/OutputStage.h"

namespace {

using alpha::OutputStage;

constexpr int kW = 13, kH = 9;

// Rows' means of a guide and matte whose variances and covariances are those of real samples
// (the guide's covariance positive definite), so the coefficients stay bounded.
void RandomMeans(std::mt19937& rng, std::vector<float>& means, std::vector<float>& products) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), spread(0.0f, 0.05f), sign(-0.9f, 0.9f);
    means.assign(static_cast<size_t>(kW) * kH * 4, 0.0f);
    products.assign(means.size(), 0.0f);
    for (size_t i = 0; i < means.size(); i += 4) {
        const float x = unit(rng), y = unit(rng), z = unit(rng);
        const float v11 = spread(rng), v22 = spread(rng), vm = spread(rng);
        const float v12 = sign(rng) * std::sqrt(v11 * v22);
        const float c1 = sign(rng) * std::sqrt(v11 * vm), c2 = sign(rng) * std::sqrt(v22 * vm);
        means[i] = x;
        means[i + 1] = y;
        means[i + 2] = z;
        means[i + 3] = x * x + v11;
        products[i] = y * y + v22;
        products[i + 1] = x * y + v12;
        products[i + 2] = x * z + c1;
        products[i + 3] = y * z + c2;
    }
}

class GuideCoefficients : public testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        ASSERT_TRUE(programs.Build());
        ASSERT_TRUE(quad.Initialise());
        ASSERT_TRUE(means.Create(kW, kH, GL_RGBA32F, 2));
        for (fxgl::RenderTarget* target : {&coeffs, &boxTemp, &split, &boxed}) {
            ASSERT_TRUE(target->Create(kW, kH, GL_RGBA32F));
        }
        std::mt19937 rng(33);
        std::vector<float> m, q;
        RandomMeans(rng, m, q);
        for (int colour = 0; colour < 2; ++colour) {
            glBindTexture(GL_TEXTURE_2D, means.Texture(colour));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_FLOAT, colour == 0 ? m.data() : q.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override {
        for (fxgl::RenderTarget* target : {&means, &coeffs, &boxTemp, &split, &boxed}) {
            target->Release();
        }
        quad.Release();
        programs.Release();
    }

    alpha::AlphaPrograms programs;
    fxgl::ScreenQuad quad;
    fxgl::RenderTarget means, coeffs, boxTemp, split, boxed;
};

TEST_F(GuideCoefficients, OnePassEqualsTheCoefficientsBoxedInTwo) {
    fxgl::HostBindings host;
    host.Record();
    alpha::AlphaSettings settings;
    alpha::AlphaFrame frame;
    frame.host = &host;
    frame.quad = &quad;
    frame.programs = &programs;
    frame.settings = &settings;
    for (int radius : {1, OutputStage::kBoxedCoeffRadius, 4}) {
        SCOPED_TRACE(radius);
        OutputStage::BoxedCoefficients(frame, means, radius, false, coeffs, boxTemp, split);
        OutputStage::BoxedCoefficients(frame, means, radius, true, coeffs, boxTemp, boxed);
        const std::vector<fxtest::Rgba> want = fxtest::ReadTarget(split), got = fxtest::ReadTarget(boxed);
        ASSERT_EQ(want.size(), got.size());
        float largest = 0.0f;
        for (size_t i = 0; i < want.size(); ++i) {
            const float w[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
            const float g[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
            for (int k = 0; k < 4; ++k) {
                ASSERT_TRUE(std::isfinite(w[k])) << "texel " << i;
                largest = std::max(largest, std::fabs(w[k]));
                EXPECT_NEAR(g[k], w[k], fxtest::kFloatTol * std::max(1.0f, std::fabs(w[k])))
                    << "texel " << i << " channel " << k;
            }
        }
        // Coefficients of both signs and well away from 0, so the comparison means something.
        EXPECT_GT(largest, 0.5f);
    }
}

}  // namespace
