// The passes at the working size that read the picture (the key, the background's matte and plate)
// fetch one texel of it per working texel where the picture is a whole, odd number of working texels
// across and down; they must make what the filtered lookup makes, and only sizes where the two agree
// may choose it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "GLTestSupport.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/AlphaFrame.h"
#include "gl/Pass.h"

namespace {

using alpha::Program;

TEST(InputTexelStep, OnlyAWholeOddStepBothWays) {
    struct Case {
        int inputW, inputH, workW, workH, step;
    };
    const Case cases[] = {
        {1920, 1080, 640, 360, 3},  // a 1080p picture at its working size
        {1280, 720, 640, 360, 0},   // two texels a working texel: their centres lie between texels
        {1000, 600, 200, 120, 5},
        {1921, 1080, 640, 360, 0},  // not whole across
        {1920, 1081, 640, 360, 0},  // not whole down
        {1920, 1080, 640, 216, 0},  // three across, five down
        {64, 64, 64, 64, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alpha::InputTexelStep(c.inputW, c.inputH, c.workW, c.workH), c.step)
            << c.inputW << "x" << c.inputH << " at " << c.workW << "x" << c.workH;
    }
}

class InputTexel : public testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        ASSERT_TRUE(programs.Build());
        ASSERT_TRUE(quad.Initialise());
    }
    void TearDown() override {
        quad.Release();
        programs.Release();
    }
    alpha::AlphaPrograms programs;
    fxgl::ScreenQuad quad;
};

TEST_F(InputTexel, EachFetchingPassDrawsWhatTheFilteredOneDraws) {
    constexpr int kWorkW = 40, kWorkH = 24, kStep = 3;
    constexpr int kW = kWorkW * kStep, kH = kWorkH * kStep;
    std::mt19937 rng(33);
    std::uniform_int_distribution<int> byte(0, 255);
    // Greens of the screen, paler and darker, other colours and transparent texels, premultiplied.
    std::vector<unsigned char> picture(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        const int a = byte(rng) < 32 ? byte(rng) : 255;
        const bool screen = byte(rng) < 128;
        const int g = screen ? 120 + byte(rng) / 2 : byte(rng);
        picture[i] = static_cast<unsigned char>((screen ? byte(rng) / 3 : byte(rng)) * a / 255);
        picture[i + 1] = static_cast<unsigned char>(g * a / 255);
        picture[i + 2] = static_cast<unsigned char>((screen ? byte(rng) / 3 : byte(rng)) * a / 255);
        picture[i + 3] = static_cast<unsigned char>(a);
    }
    std::vector<unsigned char> previous(static_cast<size_t>(kWorkW) * kWorkH * 4);
    for (unsigned char& b : previous) b = static_cast<unsigned char>(byte(rng));
    const GLuint input = fxtest::MakeTexture8(kW, kH, picture);
    const GLuint history = fxtest::MakeTexture8(kWorkW, kWorkH, previous);
    const GLuint plate = fxtest::MakeTexture8(kWorkW, kWorkH, previous);
    const GLuint gain = fxtest::MakeTextureF(1, 1, {0.8f, 0.5f, 1.0f, 1.0f});
    const GLuint scene = fxtest::MakeTextureF(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
    struct Pair {
        Program filtered, fetched;
        int colours;  // the pass's outputs
    };
    const Pair pairs[] = {{Program::Key, Program::KeyTexel, 1},
                          {Program::BackgroundMatte, Program::BackgroundMatteTexel, 2},
                          {Program::BackgroundPlate, Program::BackgroundPlateTexel, 1}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(alpha::ProgramName(pair.fetched));
        fxgl::RenderTarget targets[2];
        std::vector<fxtest::Rgba> drawn[2][2];
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(targets[k].Create(kWorkW, kWorkH, GL_RGBA32F, 2));
            fxgl::ShaderProgram& shader = programs[k == 0 ? pair.filtered : pair.fetched];
            {
                fxgl::PassScope pass(shader, &targets[k]);
                pass.Texture(0, "inputTexture", input);
                pass.Uniform("maxUV", 1.0f, 1.0f);
                pass.Texture(1, "plateTex", plate);
                pass.Texture(2, "gainTex", gain);
                pass.Texture(3, "matteTex", history);
                pass.Texture(4, "sceneTex", scene);
                pass.Texture(6, "previousMatte", history);
                pass.Texture(7, "holdTex", history);
                pass.Uniform("keep", 0.6f);
                pass.Uniform("warm", 1.0f);
                pass.Uniform("keyTurn", 1.0f, 0.0f);
                pass.Uniform("similarity", 0.4f);
                pass.Uniform("keySoftness", 0.5f);
                pass.Uniform("lightComp", 1.0f);
                pass.Uniform("shadow", 0.5f);
                pass.Uniform("adaptRate", 0.3f);
                pass.Uniform("relearnRate", 0.5f);
                if (k == 1) pass.UniformInt("inputStep", kStep);
                pass.Draw(quad);
            }
            drawn[k][0] = fxtest::ReadTarget(targets[k], 0);
            drawn[k][1] = fxtest::ReadTarget(targets[k], 1);
            targets[k].Release();
        }
        int between = 0;
        for (int colour = 0; colour < pair.colours; ++colour) {
            ASSERT_EQ(drawn[0][colour].size(), drawn[1][colour].size());
            for (size_t i = 0; i < drawn[0][colour].size(); ++i) {
                const fxtest::Rgba w = drawn[0][colour][i], g = drawn[1][colour][i];
                EXPECT_TRUE(g.r == w.r && g.g == w.g && g.b == w.b && g.a == w.a)
                    << "colour " << colour << " texel " << i << ": " << g.r << " against " << w.r;
                between += colour == 0 && w.r > 0.05f && w.r < 0.95f ? 1 : 0;
            }
        }
        // Values between 0 and 1 too, so more than a pass's ends are compared.
        EXPECT_GT(between, 5);
    }
    for (GLuint texture : {input, history, plate, gain, scene}) fxtest::DeleteTexture(texture);
}

}  // namespace
