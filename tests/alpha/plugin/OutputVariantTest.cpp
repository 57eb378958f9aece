// The output program's variants leave out what a frame's switches turn off and draw the output in
// parts, tiles of the matte by kind. Each must draw what the full program draws with the same
// switches, bit for bit, on inputs that reach every part of it: edges and flat parts of the matte,
// tiles without an edge of each kind, a picture with alpha, coefficients of both signs. The unfiltered
// lookup of a picture as large as the viewport must find the same texel as the filtered one, also
// where the viewport does not start at the framebuffer's corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "alpha/AlphaFrame.h"
#include "alpha/AlphaPrograms.h"
#include "alpha/OutputStage.h"

namespace {

using alpha::OutputStage;
using alpha::OutputSwitches;

// The picture and the viewport: five tiles of the output across, two down.
constexpr int kW = 5 * OutputStage::kTilePixels, kH = 3 * OutputStage::kTilePixels / 2;
constexpr int kWorkW = 20, kWorkH = 12, kGuideW = 10, kGuideH = 6;
constexpr int kOriginX = 8, kOriginY = 4;  // the viewport's corner in the framebuffer

std::vector<unsigned char> RandomBytes(int w, int h, std::mt19937& rng, bool premultiplied) {
    std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 4);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const int a = premultiplied ? (byte(rng) < 64 ? byte(rng) : 255) : byte(rng);
        for (int k = 0; k < 3; ++k) {
            bytes[i + k] = static_cast<unsigned char>(premultiplied ? byte(rng) * a / 255 : byte(rng));
        }
        bytes[i + 3] = static_cast<unsigned char>(a);
    }
    return bytes;
}

// lo, hi and the matte between them, alpha a toned matte; a third of the pixels flat (lo = hi =
// matte), as inside a person. In the output's first row of tiles, the working texels the first,
// third and fifth tiles reach hold one value each, as the texels of a matte without an edge do,
// toned to 0, to 1 and to something between.
std::vector<unsigned char> RandomRange(std::mt19937& rng) {
    std::vector<unsigned char> bytes(static_cast<size_t>(kWorkW) * kWorkH * 4);
    std::uniform_int_distribution<int> byte(0, 255);
    const int perTile = kWorkW / 5;  // working texels across a tile
    const int flatValue[3] = {byte(rng), byte(rng), byte(rng)};
    const int flatToned[3] = {0, 255, 77};
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const int x = static_cast<int>(i / 4) % kWorkW, y = static_cast<int>(i / 4) / kWorkW;
        const bool firstRow = y <= kWorkH * OutputStage::kTilePixels / kH;
        const int kind = !firstRow ? -1 : x <= perTile ? 0 : (x >= 2 * perTile - 1 && x <= 3 * perTile) ? 1
                                                       : x >= 4 * perTile - 1 ? 2 : -1;
        int lo = byte(rng), hi = byte(rng);
        if (lo > hi) std::swap(lo, hi);
        if (byte(rng) < 85) hi = lo;
        if (kind >= 0) lo = hi = flatValue[kind];
        bytes[i] = static_cast<unsigned char>(lo);
        bytes[i + 1] = static_cast<unsigned char>(hi);
        bytes[i + 2] = static_cast<unsigned char>(lo + (hi - lo) / 2);
        bytes[i + 3] = static_cast<unsigned char>(kind >= 0 ? flatToned[kind] : byte(rng));
    }
    return bytes;
}

std::vector<float> RandomCoefficients(std::mt19937& rng) {
    std::vector<float> values(static_cast<size_t>(kGuideW) * kGuideH * 4);
    std::uniform_real_distribution<float> a(-3.0f, 3.0f), b(-1.0f, 1.5f);
    for (size_t i = 0; i < values.size(); i += 4) {
        values[i] = a(rng);
        values[i + 1] = a(rng);
        values[i + 2] = b(rng);
        values[i + 3] = 1.0f;
    }
    return values;
}

class OutputVariant : public testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        ASSERT_TRUE(programs.Build());
        ASSERT_TRUE(quad.Initialise());
        std::mt19937 rng(33);
        picture = fxtest::MakeTexture8(kW, kH, RandomBytes(kW, kH, rng, true));
        sources.range = fxtest::MakeTexture8(kWorkW, kWorkH, RandomRange(rng));
        sources.coeffs = fxtest::MakeTextureF(kGuideW, kGuideH, RandomCoefficients(rng));
        sources.feather = fxtest::MakeTexture8(kWorkW, kWorkH, RandomBytes(kWorkW, kWorkH, rng, false));
        sources.shaped = fxtest::MakeTexture8(kWorkW, kWorkH, RandomBytes(kWorkW, kWorkH, rng, false));
        plate = fxtest::MakeTexture8(kWorkW, kWorkH, RandomBytes(kWorkW, kWorkH, rng, false));
        gain = fxtest::MakeTextureF(1, 1, {0.6f, 0.5f, 1.0f, 1.0f});
        ASSERT_TRUE(target.Create(kW + 2 * kOriginX, kH + 2 * kOriginY, GL_RGBA8));
        ASSERT_TRUE(tiles.Create(OutputStage::TileCount(kW), OutputStage::TileCount(kH), GL_RGBA8));
        sources.tiles = tiles.Texture();
        sources.workWidth = kWorkW;
        sources.workHeight = kWorkH;
    }
    void TearDown() override {
        for (GLuint texture : {picture, sources.range, sources.coeffs, sources.feather, sources.shaped, plate, gain}) {
            if (texture) fxtest::DeleteTexture(texture);
        }
        target.Release();
        tiles.Release();
        quad.Release();
        programs.Release();
    }

    // The output at the offset viewport, by the full program or (program null) the variant, read
    // back from the whole framebuffer.
    std::vector<unsigned char> Draw(fxgl::ShaderProgram* program, const OutputSwitches& switches,
                                    const alpha::AlphaSettings& settings) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
        const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        glViewport(kOriginX, kOriginY, kW, kH);
        fxgl::HostBindings host;
        host.Record();
        alpha::AlphaFrame frame(host, quad, programs, settings);
        frame.input = picture;
        frame.inputWidth = kW;
        frame.inputHeight = kH;
        frame.workWidth = kWorkW;
        frame.workHeight = kWorkH;
        const OutputStage::Guide guide{switches.guideMode, plate, gain};
        if (program) {
            OutputStage::DrawOutput(frame, guide, *program, sources, switches);
        } else {
            OutputStage::FindTiles(frame, sources.range, kWorkW, kWorkH, tiles);
            glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
            glViewport(kOriginX, kOriginY, kW, kH);
            alpha::OutputVariantPrograms* variant = programs.OutputVariant(switches);
            EXPECT_NE(variant, nullptr);
            if (variant) OutputStage::DrawOutput(frame, guide, *variant, sources, switches);
        }
        std::vector<unsigned char> bytes = fxtest::ReadBound8(0, 0, kW + 2 * kOriginX, kH + 2 * kOriginY);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return bytes;
    }

    alpha::AlphaPrograms programs;
    fxgl::ScreenQuad quad;
    fxgl::RenderTarget target, tiles;
    GLuint picture = 0, plate = 0, gain = 0;
    OutputStage::OutputSources sources;
};

struct SwitchCase {
    const char* what;
    OutputSwitches switches;
    bool invert;
};

OutputSwitches Switches(int guideMode, bool shaped, bool refined, bool feathered, bool despilled, int view,
                        int spill = 0) {
    OutputSwitches s;
    s.spill = spill;
    s.guideMode = guideMode;
    s.shaped = shaped;
    s.refined = refined;
    s.feathered = feathered;
    s.despilled = despilled;
    s.view = view;
    return s;
}

TEST_F(OutputVariant, EachVariantDrawsWhatTheFullProgramDraws) {
    const SwitchCase cases[] = {
        {"person, cut-out", Switches(0, false, true, false, false, 0), false},
        {"person, matte view, inverted", Switches(0, false, true, false, false, 1), true},
        {"person, not refined, overlay", Switches(0, false, false, false, false, 2), false},
        {"background, cut-out", Switches(1, false, true, false, false, 0), false},
        {"background, grown and feathered", Switches(1, true, true, true, false, 1), false},
        {"key, despilled", Switches(2, false, true, false, true, 0), false},
        {"key, despilled, green", Switches(2, false, true, false, true, 0, 1), false},
        {"key, despilled, blue, inverted", Switches(2, false, true, false, true, 0, 2), true},
        {"key, no despill, feathered", Switches(2, false, true, true, false, 2), false},
        {"key, shrunk, despilled, inverted", Switches(2, true, false, false, true, 0), true},
    };
    for (const SwitchCase& c : cases) {
        for (bool texel : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (texel ? ", texel lookup" : ", filtered lookup"));
            OutputSwitches switches = c.switches;
            switches.texel = texel;
            alpha::AlphaSettings settings;
            settings.refine = switches.refined ? 0.8f : 0.0f;
            settings.despill = switches.despilled ? 0.7f : 0.0f;
            settings.softness = 0.4f;
            settings.threshold = 0.45f;
            settings.invert = c.invert;
            switches.inverted = c.invert;
            settings.keyColour = switches.spill == 1 ? alpha::KeyColour::Green
                                 : switches.spill == 2 ? alpha::KeyColour::Blue : alpha::KeyColour::Custom;
            settings.keyHue = 0.45f;
            settings.view = static_cast<alpha::View>(switches.view);
            ASSERT_TRUE(programs.BuildOutputVariant(switches));
            ASSERT_NE(programs.OutputVariant(switches), nullptr);
            const std::vector<unsigned char> full =
                Draw(&programs[alpha::GuidedProgram(alpha::Program::Output, switches.guideMode)], switches, settings);
            const std::vector<unsigned char> fixed = Draw(nullptr, switches, settings);
            ASSERT_EQ(full.size(), fixed.size());
            EXPECT_EQ(std::memcmp(full.data(), fixed.data(), full.size()), 0);
            // Something was drawn, and only inside the viewport.
            int drawn = 0, outside = 0;
            for (int y = 0; y < kH + 2 * kOriginY; ++y) {
                for (int x = 0; x < kW + 2 * kOriginX; ++x) {
                    const bool inside = x >= kOriginX && x < kOriginX + kW && y >= kOriginY && y < kOriginY + kH;
                    const size_t i = (static_cast<size_t>(y) * (kW + 2 * kOriginX) + x) * 4;
                    const bool any = full[i] || full[i + 1] || full[i + 2] || full[i + 3];
                    (inside ? drawn : outside) += any ? 1 : 0;
                }
            }
            EXPECT_GT(drawn, kW * kH / 2);
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST_F(OutputVariant, TheTexelLookupFindsTheFilteredLookupsTexel) {
    for (int view = 0; view < 3; ++view) {
        SCOPED_TRACE("view " + std::to_string(view));
        alpha::AlphaSettings settings;
        settings.view = static_cast<alpha::View>(view);
        OutputSwitches switches = Switches(2, false, true, true, true, view);
        fxgl::ShaderProgram& full = programs[alpha::Program::OutputKey];
        const std::vector<unsigned char> filtered = Draw(&full, switches, settings);
        switches.texel = true;
        const std::vector<unsigned char> fetched = Draw(&full, switches, settings);
        int worst = 0;
        for (size_t i = 0; i < filtered.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<int>(filtered[i]) - static_cast<int>(fetched[i])));
        }
        // A filtered lookup on a texel's centre may round by one step.
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
