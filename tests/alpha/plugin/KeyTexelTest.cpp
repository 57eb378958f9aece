// The key reads one texel of the picture per working texel where the picture is a whole, odd number
// of working texels across and down; it must make the matte the filtered lookup makes, and only
// sizes where the two agree may choose it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "GLTestSupport.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/MatteSources.h"
#include "gl/Pass.h"

namespace {

using alpha::ColourKey;
using alpha::Program;

TEST(KeyTexelStep, OnlyAWholeOddStepBothWays) {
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
        EXPECT_EQ(ColourKey::KeyTexelStep(c.inputW, c.inputH, c.workW, c.workH), c.step)
            << c.inputW << "x" << c.inputH << " at " << c.workW << "x" << c.workH;
    }
}

class KeyTexel : public testing::Test {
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

TEST_F(KeyTexel, TheFetchedKeyIsTheFilteredOne) {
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
    fxgl::RenderTarget filtered, fetched;
    ASSERT_TRUE(filtered.Create(kWorkW, kWorkH, GL_RGBA8));
    ASSERT_TRUE(fetched.Create(kWorkW, kWorkH, GL_RGBA8));
    for (Program program : {Program::Key, Program::KeyTexel}) {
        fxgl::ShaderProgram& shader = programs[program];
        fxgl::PassScope pass(shader, program == Program::Key ? &filtered : &fetched);
        pass.Texture(0, "inputTexture", input);
        pass.Uniform("maxUV", 1.0f, 1.0f);
        pass.Texture(6, "previousMatte", history);
        pass.Texture(7, "holdTex", history);
        pass.Uniform("keep", 0.6f);
        pass.Uniform("warm", 1.0f);
        pass.Uniform("useHold", 0.0f);
        pass.Uniform("keyTurn", 1.0f, 0.0f);
        pass.Uniform("similarity", 0.4f);
        pass.Uniform("keySoftness", 0.5f);
        if (program == Program::KeyTexel) pass.UniformInt("inputStep", kStep);
        pass.Draw(quad);
    }
    const std::vector<fxtest::Rgba> want = fxtest::ReadTarget(filtered), got = fxtest::ReadTarget(fetched);
    ASSERT_EQ(want.size(), got.size());
    int partial = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].r, want[i].r) << "texel " << i;
        partial += want[i].r > 0.05f && want[i].r < 0.95f ? 1 : 0;
    }
    // Mattes between 0 and 1 too, so the key's ramp is compared, not only its ends.
    EXPECT_GT(partial, 20);
    filtered.Release();
    fetched.Release();
    fxtest::DeleteTexture(input);
    fxtest::DeleteTexture(history);
}

}  // namespace
