// The built plugin driven through plugMain like a host drives it: the three looks against values
// worked out from their formulas, golden pictures, the host-state contract, and lifecycles.
#include "GLTestSupport.h"
#include "Golden.h"

#include "hostkit/DemoScene.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/PluginSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::string>;

class PluginLooks : public ::testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        std::string error;
        ASSERT_TRUE(session.Open(FX_PLUGIN_PATH, &error)) << error;
    }

    // Renders `frames` frames of `input` at outW x outH with the settings applied and returns the
    // last one, premultiplied, rows top to bottom. Debris is off unless a test asks for it: the
    // looks are what is measured here.
    Image Render(const Image& input, int outW, int outH, const Settings& settings, int frames = 1,
                 int pad = 0, std::array<std::uint8_t, 4> padColour = {255, 0, 255, 255}) {
        HostRenderer renderer(session.Library());
        renderer.SetPadColour(padColour);
        std::string error;
        EXPECT_TRUE(renderer.Create(input, outW, outH, &error, pad)) << error;
        Settings all{"Debris=0"};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const std::string& s : all) {
            ParamAssignment assignment;
            EXPECT_TRUE(session.Params().ParseAssignment(s, &assignment, &error)) << error;
            renderer.Apply(assignment);
        }
        const HostTimeline timeline(0.0, 60.0, 120.0f);
        for (int f = 0; f < frames; ++f) EXPECT_TRUE(renderer.RenderFrame(timeline.At(f), &error)) << error;
        Image out = renderer.ReadBackUpright();
        renderer.Release();
        return out;
    }

    // The demo figure walking, `frames` frames at 30 fps from 0.5 s, with the settings applied (debris
    // included, which Render turns off); the last frame, premultiplied, rows top to bottom.
    Image RenderFigure(int w, int h, const Settings& settings, int frames) {
        HostRenderer renderer(session.Library());
        std::string error;
        EXPECT_TRUE(renderer.Create(DemoScene::RenderFigure(w, h, 0.5), w, h, &error)) << error;
        for (const std::string& s : settings) {
            ParamAssignment assignment;
            EXPECT_TRUE(session.Params().ParseAssignment(s, &assignment, &error)) << error;
            renderer.Apply(assignment);
        }
        const HostTimeline timeline(0.5, 30.0, 120.0f);
        for (int f = 0; f < frames; ++f) {
            EXPECT_TRUE(renderer.SetInput(DemoScene::RenderFigure(w, h, timeline.TimeAt(f)), &error)) << error;
            EXPECT_TRUE(renderer.RenderFrame(timeline.At(f), &error)) << error;
        }
        Image out = renderer.ReadBackUpright();
        renderer.Release();
        return out;
    }

    PluginSession session;
};

// Colour bars over a grey ramp with a soft-edged translucent corner: every look has something to
// draw and the golden pictures see colour, tone and alpha.
Image TestCard(int w, int h) {
    static const std::uint8_t bars[6][3] = {{230, 40, 40}, {40, 200, 60}, {40, 70, 220},
                                            {240, 220, 30}, {220, 60, 200}, {225, 170, 140}};
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            if (y < h / 2) {
                const std::uint8_t* c = bars[std::min(5, x * 6 / w)];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                const std::uint8_t v = static_cast<std::uint8_t>(255 * x / (w - 1));
                p[0] = p[1] = p[2] = v;
            }
            const float dx = float(x) / float(w), dy = float(y) / float(h);
            p[3] = (dx > 0.8f && dy > 0.75f) ? 96 : 255;
        }
    return img;
}

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Share of pixels within `tolerance` of an expected premultiplied colour.
double ShareNear(const Image& img, float r, float g, float b, float a, int tolerance) {
    const std::uint8_t e[4] = {ToByte(r * a), ToByte(g * a), ToByte(b * a), ToByte(a)};
    size_t near = 0;
    const size_t n = static_cast<size_t>(img.Width()) * img.Height();
    for (size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = img.Data() + i * 4;
        bool ok = true;
        for (int c = 0; c < 4; ++c) ok = ok && std::abs(int(p[c]) - int(e[c])) <= tolerance;
        near += ok ? 1 : 0;
    }
    return double(near) / double(n);
}

int MaxDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (size_t i = 0; i < a.ByteSize() && i < b.ByteSize(); ++i)
        worst = std::max(worst, std::abs(int(a.Data()[i]) - int(b.Data()[i])));
    return worst;
}

const char* const kLooks[] = {"Hex Color", "Line Screen", "Crackle"};

// Flat inputs whose outcome follows directly from the looks' formulas.
TEST_F(PluginLooks, FlatInputsGiveTheColoursOfTheFormulas) {
    struct Case {
        const char* what;
        std::uint8_t grey;
        Settings settings;
        float r, g, b;
        double share;  // of pixels that must match; the rest are screen edges and gaps
    };
    const Case cases[] = {
        // No ink on white paper: no dots at all.
        {"hex on white", 255, {"Mode=Hex Color", "Crack=0"}, 1.0f, 1.0f, 1.0f, 1.0},
        // Full ink in three screens: each removes 95 % of its channel; light gaps at the cell corners.
        {"hex on black", 0, {"Mode=Hex Color", "Crack=0", "Contrast=0"}, 0.05f, 0.05f, 0.05f, 0.6},
        // All paper: white tinted 30 % towards (1, 0.5, 0.95).
        {"lines on white", 255, {"Mode=Line Screen", "Crack=0"}, 1.0f, 0.85f, 0.985f, 1.0},
        // All ink: the dark blue 0.2 x hueRGB(0.62, 0.8). Only where a pixel centre falls exactly on
        // a line centre is it paper, so the size is chosen to make that rare.
        {"lines on black", 0, {"Mode=Line Screen", "Crack=0", "Size=37"}, 0.04f, 0.0848f, 0.2f, 0.98},
        // Without cracks or tint the crackle look is the contrasted picture darkened to 55 %.
        {"crackle on white", 255, {"Mode=Crackle", "Crack=0", "Chroma=0"}, 0.55f, 0.55f, 0.55f, 1.0},
        // Mid grey is a fixed point of the contrast curve.
        {"crackle on grey", 128, {"Mode=Crackle", "Crack=0", "Chroma=0"}, 0.55f * 128 / 255, 0.55f * 128 / 255,
         0.55f * 128 / 255, 1.0},
    };
    for (const Case& c : cases) {
        const Image out = Render(Image::Filled(64, 48, c.grey, c.grey, c.grey), 64, 48, c.settings);
        EXPECT_GE(ShareNear(out, c.r, c.g, c.b, 1.0f, 2), c.share) << c.what;
    }
}

// The hex screens' cell corners stay light: on black input, where one screen's dot does not reach, that
// screen's channel shows the paper at nearly full lightness (at least 240 of 255). Each of the three
// screens leaves such gaps on a small share of the picture (about 4 % at this size: 2 to 8 % allows
// for the screens' angles), and most pixels are under full ink in every channel.
TEST_F(PluginLooks, HexScreensLeaveGapsAtTheCellCorners) {
    const Image out = Render(Image::Filled(96, 96, 0, 0, 0), 96, 96, {"Mode=Hex Color", "Crack=0", "Contrast=0", "Size=20"});
    const double pixels = 96.0 * 96.0;
    int fullInk = 0;
    int gaps[3] = {0, 0, 0};
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const std::uint8_t* p = out.Pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) gaps[ch] += p[ch] >= 240 ? 1 : 0;
            // 0.05 of full ink is 13 of 255; 20 allows for the screens' soft dot edges.
            fullInk += std::max({p[0], p[1], p[2]}) <= 20 ? 1 : 0;
        }
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_GE(gaps[ch] / pixels, 0.02) << "channel " << ch;
        EXPECT_LE(gaps[ch] / pixels, 0.08) << "channel " << ch;
    }
    EXPECT_GE(fullInk / pixels, 0.6);
}

TEST_F(PluginLooks, MixZeroGivesBackTheInputInEveryLook) {
    const Image card = TestCard(60, 40);
    for (const char* look : kLooks) {
        const Image out = Render(card, 60, 40, {std::string("Mode=") + look, "Mix=0"});
        // Two 8-bit steps: the host's premultiply and the effect's own round once each.
        EXPECT_LE(MaxDifference(out, card.Premultiplied()), 2) << look;
    }
}

TEST_F(PluginLooks, TransparentInputStaysTransparent) {
    for (const char* look : kLooks) {
        const Image out = Render(Image::Filled(40, 30, 200, 100, 50, 0), 40, 30, {std::string("Mode=") + look});
        EXPECT_DOUBLE_EQ(ShareNear(out, 0, 0, 0, 0, 0), 1.0) << look;
    }
}

// The effect keeps the input's alpha, so a translucent picture stays exactly as translucent.
TEST_F(PluginLooks, TheLooksKeepTheInputAlpha) {
    for (const char* look : kLooks) {
        const Image out = Render(Image::Filled(40, 30, 180, 120, 90, 128), 40, 30, {std::string("Mode=") + look});
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_NEAR(out.Pixel(x, y)[3], 128, 1) << look << " at " << x << "," << y;
    }
}

// Texels beyond the picture (HardwareWidth > Width) must never reach the output.
TEST_F(PluginLooks, PaddedInputNeverShowsThePad) {
    for (const char* look : kLooks) {
        const Image plain = Render(Image::Filled(50, 30, 255, 255, 255), 50, 30, {std::string("Mode=") + look, "Crack=0"});
        const Image padded =
            Render(Image::Filled(50, 30, 255, 255, 255), 50, 30, {std::string("Mode=") + look, "Crack=0"}, 1, 14);
        EXPECT_LE(MaxDifference(plain, padded), 2) << look;
    }
}

// Cell sizes are given for a 1080-pixel-high output and scale with the output height: twice the
// height gives lines twice as far apart in pixels. The period along a row is Size / 1080 / 0.7 of
// the height.
TEST_F(PluginLooks, ScreenPeriodFollowsTheOutputHeight) {
    auto linesPerRow = [](const Image& img) {
        const int y = img.Height() / 2;
        int edges = 0;
        for (int x = 1; x < img.Width(); ++x) {
            const bool ink = img.Pixel(x, y)[0] < 128, prevInk = img.Pixel(x - 1, y)[0] < 128;
            edges += (ink && !prevInk) ? 1 : 0;
        }
        return edges;
    };
    const Settings lines{"Mode=Line Screen", "Crack=0", "Size=20", "Contrast=0"};
    const Image small = Render(Image::Filled(216, 216, 128, 128, 128), 216, 216, lines);
    const Image large = Render(Image::Filled(216, 216, 128, 128, 128), 432, 432, lines);
    const double period = 20.0 / 1080.0 / 0.7;  // in picture heights
    EXPECT_NEAR(linesPerRow(small), 1.0 / period, 2.0);
    EXPECT_NEAR(linesPerRow(large), 1.0 / period, 2.0);
}

// Golden pictures of each look on the test card, and of the framework's stages that change the
// picture most: the studio 3D look, the 50 % render scale with its enlarging blit, and on the
// moving demo figure the motion reveal and one debris material. Small sizes, a few frames each.
// Regenerate with FX_UPDATE_GOLDEN=1 after a deliberate change, and look at the new pictures
// before committing them.
TEST_F(PluginLooks, GoldenPictures) {
    const Image card = TestCard(256, 144);
    const std::pair<const char*, const char*> looks[] = {
        {"Hex Color", "hex_color"}, {"Line Screen", "line_screen"}, {"Crackle", "crackle"}};
    for (const auto& [look, file] : looks) {
        fxtest::ExpectMatchesGolden(Render(card, 256, 144, {std::string("Mode=") + look}, 3).Unpremultiplied(), file);
    }
    const Image smallCard = TestCard(128, 72);
    fxtest::ExpectMatchesGolden(Render(smallCard, 128, 72, {"Studio_3D=1", "Volume_3D=0.5"}, 3).Unpremultiplied(),
                                "studio_3d");
    fxtest::ExpectMatchesGolden(Render(smallCard, 128, 72, {"Render_Scale=50%", "Mode=Line Screen"}, 3).Unpremultiplied(),
                                "render_scale_50");
    fxtest::ExpectMatchesGolden(RenderFigure(160, 90, {"Motion_Mode=Motion", "Motion=1"}, 12).Unpremultiplied(),
                                "figure_motion_reveal");
    fxtest::ExpectMatchesGolden(
        RenderFigure(160, 90, {"Debris=1", "Material=Leaf Paper", "Scope=Person"}, 12).Unpremultiplied(),
        "figure_debris_leaf_paper");
}

// Every host call returns the GL state as the host gave it, with every stage running: person scope
// with edge smoothing, motion reveal, studio 3D and inertia on a moving picture.
TEST_F(PluginLooks, EveryCallLeavesTheHostStateAlone) {
    const Image card = TestCard(48, 32);
    const GLStateSnapshot beforeCreate = GLStateSnapshot::Capture();
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(card, 48, 32, &error, 3)) << error;
    EXPECT_EQ(beforeCreate.Diff(GLStateSnapshot::Capture()), "");
    for (const char* s : {"Scope=Person", "Motion_Mode=Motion", "Studio_3D=1", "Volume_3D=0.5", "Mode=Crackle"}) {
        ParamAssignment assignment;
        ASSERT_TRUE(session.Params().ParseAssignment(s, &assignment, &error)) << error;
        renderer.Apply(assignment);
    }
    renderer.SetChecksState(true);
    const HostTimeline timeline(0.0, 30.0, 128.0f);
    for (int frame = 0; frame < 6; ++frame) {
        Image moved = card;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) std::copy_n(card.Pixel((x + frame * 3) % 48, y), 4, moved.Pixel(x, y));
        ASSERT_TRUE(renderer.SetInput(moved, &error)) << error;
        ASSERT_TRUE(renderer.RenderFrame(timeline.At(frame), &error)) << error;
        EXPECT_EQ(renderer.LastStateDiff(), "") << "frame " << frame;
    }
    ASSERT_TRUE(renderer.Resize(40, 40, &error)) << error;
    ASSERT_TRUE(renderer.RenderFrame(timeline.At(6), &error)) << error;
    EXPECT_EQ(renderer.LastStateDiff(), "") << "after resize";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLStateSnapshot beforeRelease = GLStateSnapshot::Capture();
    renderer.Release();
    EXPECT_EQ(beforeRelease.Diff(GLStateSnapshot::Capture()), "");
}

// Creating and destroying instances through plugMain leaves no GL object behind, including the
// programs the process-wide cache holds once every instance is gone.
TEST_F(PluginLooks, InstanceLifecyclesLeaveNoGLObjects) {
    const Image card = TestCard(32, 24);
    auto cycle = [&] {
        HostRenderer renderer(session.Library());
        std::string error;
        ASSERT_TRUE(renderer.Create(card, 32, 24, &error)) << error;
        ParamAssignment assignment;
        ASSERT_TRUE(session.Params().ParseAssignment("Motion_Mode=Motion", &assignment, &error)) << error;
        renderer.Apply(assignment);
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{1.0 / 60.0}, &error)) << error;
        renderer.Release();
    };
    cycle();  // first use may create process-wide state (GLEW, the quad's shared objects)
    const fxtest::GLObjectCounts before = fxtest::CountGLObjects();
    for (int i = 0; i < 3; ++i) cycle();
    const fxtest::GLObjectCounts after = fxtest::CountGLObjects();
    EXPECT_TRUE(before == after) << "before " << fxtest::Describe(before) << ", after " << fxtest::Describe(after);
}

// An effect given no input refuses the frame and draws nothing into the host's framebuffer.
TEST_F(PluginLooks, NoInputIsRefusedWithoutDrawing) {
    HostRenderer renderer(session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(TestCard(16, 16), 16, 16, &error)) << error;
    renderer.SetInputCount(0);
    renderer.SetChecksState(true);
    EXPECT_FALSE(renderer.RenderFrame(FrameClock{}, &error));
    EXPECT_EQ(renderer.LastStateDiff(), "");
    const Image out = renderer.ReadBack();
    EXPECT_DOUBLE_EQ(ShareNear(out, 0, 0, 0, 0, 0), 1.0);
    renderer.Release();
}

}  // namespace
