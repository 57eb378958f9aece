// The sample plugins driven through plugMain as a host drives them: trails that decay at the rate
// of their formula and vanish on a time jump, echoes at their ages, a glow around bright parts,
// the brand text and logo, the host state after every call, and leak-free lifecycles.
#include "GLTestSupport.h"

#include "hostkit/GLStateSnapshot.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/PluginSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Black with a white square of side n at (x0, y0), rows top to bottom.
Image Square(int w, int h, int x0, int y0, int n) {
    Image img = Image::Filled(w, h, 0, 0, 0);
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
        }
    return img;
}

class Sample {
public:
    bool Open(const char* path) {
        std::string error;
        EXPECT_TRUE(session.Open(path, &error)) << error;
        return session.IsOpen();
    }
    PluginSession session;
};

// Decay is the share of a trail left after 1/60 s: 0.9 per frame at 60 Hz, 0.81 at 30 Hz.
TEST(Samples, TrailDecaysByItsFormulaAndClearsOnAJump) {
    FX_REQUIRE_GL();
    Sample trail;
    ASSERT_TRUE(trail.Open(FX_TRAIL_PATH));
    struct Case {
        double fps;
        double perFrame;
    };
    for (const Case c : {Case{60.0, 0.9}, Case{30.0, 0.81}}) {
        HostRenderer renderer(trail.session.Library());
        std::string error;
        ASSERT_TRUE(renderer.Create(Square(32, 32, 4, 4, 8), 32, 32, &error)) << error;
        const HostTimeline timeline(3.0, c.fps, 120.0f);
        ASSERT_TRUE(renderer.RenderFrame(timeline.At(0), &error)) << error;
        EXPECT_EQ(renderer.ReadBackUpright().Pixel(8, 8)[0], 255);
        ASSERT_TRUE(renderer.SetInput(Image::Filled(32, 32, 0, 0, 0), &error)) << error;
        for (int k = 1; k <= 4; ++k) {
            ASSERT_TRUE(renderer.RenderFrame(timeline.At(k), &error)) << error;
            const double expected = 255.0 * std::pow(c.perFrame, k);
            EXPECT_NEAR(renderer.ReadBackUpright().Pixel(8, 8)[0], expected, 2.0) << c.fps << " Hz, frame " << k;
            // Far from where the square was, nothing.
            EXPECT_EQ(renderer.ReadBackUpright().Pixel(28, 28)[0], 0);
        }
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{timeline.TimeAt(4) + 2.0}, &error)) << error;
        EXPECT_EQ(renderer.ReadBackUpright().Pixel(8, 8)[0], 0) << "a jump of 2 s clears the memory";
        renderer.Release();
    }
}

// Output = (input + sum of Fade^(i+1) x echo i) / (1 + sum of the weights), echoes newest first.
TEST(Samples, EchoMixesFramesOfTheRightAges) {
    FX_REQUIRE_GL();
    Sample echo;
    ASSERT_TRUE(echo.Open(FX_ECHO_PATH));
    HostRenderer renderer(echo.session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(Image::Filled(16, 16, 0, 0, 0), 16, 16, &error)) << error;
    const HostTimeline timeline(0.0, 60.0, 120.0f);
    auto red = [](int k) { return static_cast<std::uint8_t>(k * 10); };
    std::vector<int> captured;  // the frames the history holds, a capture every seventh frame
    for (int k = 0; k <= 16; ++k) {
        ASSERT_TRUE(renderer.SetInput(Image::Filled(16, 16, red(k), 0, 0), &error)) << error;
        ASSERT_TRUE(renderer.RenderFrame(timeline.At(k), &error)) << error;
        if (k % 7 == 0) captured.push_back(k);
        double sum = red(k);
        double weights = 1.0;
        double w = 1.0;
        for (int i = 0; i < 4; ++i) {
            const int back = static_cast<int>(captured.size()) - 1 - i;
            w *= 0.7;
            sum += w * red(captured[static_cast<size_t>(back >= 0 ? back : 0)]);
            weights += w;
        }
        EXPECT_NEAR(renderer.ReadBackUpright().Pixel(8, 8)[0], sum / weights, 1.5) << "frame " << k;
    }
    ASSERT_TRUE(renderer.SetInput(Image::Filled(16, 16, 200, 0, 0), &error)) << error;
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{timeline.TimeAt(16) + 2.0}, &error)) << error;
    EXPECT_NEAR(renderer.ReadBackUpright().Pixel(8, 8)[0], 200, 1.0) << "a jump refills every echo";
    renderer.Release();
}

TEST(Samples, GlowSpreadsAroundBrightParts) {
    FX_REQUIRE_GL();
    Sample glow;
    ASSERT_TRUE(glow.Open(FX_GLOW_PATH));
    HostRenderer renderer(glow.session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(Square(64, 64, 28, 28, 8), 64, 64, &error)) << error;
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    const Image out = renderer.ReadBackUpright();
    EXPECT_EQ(out.Pixel(31, 31)[0], 255) << "the square itself";
    EXPECT_GT(out.Pixel(25, 31)[0], 8) << "light beside the square";
    EXPECT_EQ(out.Pixel(2, 2)[0], 0) << "darkness far away";
    EXPECT_EQ(out.Pixel(2, 2)[3], 255);
    renderer.Release();
}

TEST(Samples, BrandDrawsTextAndCornerLogo) {
    FX_REQUIRE_GL();
    Sample brand;
    ASSERT_TRUE(brand.Open(FX_BRAND_PATH));
    HostRenderer renderer(brand.session.Library());
    std::string error;
    ASSERT_TRUE(renderer.Create(Image::Filled(96, 64, 60, 60, 60), 96, 64, &error)) << error;
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    const Image out = renderer.ReadBackUpright();
    // The logo (aspect 2, Logo_Size 0.5): 0.08 high at the bottom-right margin, an orange bar.
    const std::uint8_t* logo = out.Pixel(88, 58);
    EXPECT_GT(logo[0], 150);
    EXPECT_GT(logo[0], logo[1] + 40);
    EXPECT_LT(logo[2], 60);
    // The first text line sits at the bottom left: some of its texels are white ink.
    int ink = 0;
    for (int y = 44; y < 56; ++y)
        for (int x = 2; x < 28; ++x) ink += out.Pixel(x, y)[0] > 200 ? 1 : 0;
    EXPECT_GT(ink, 10);
    // The centre shows the input unchanged.
    EXPECT_EQ(out.Pixel(48, 20)[0], 60);
    renderer.Release();
}

// Every host call of every sample of samples/plugins.txt (each facility running) hands the GL
// state back unchanged, including frames that re-create the targets after a resize, and cycles of
// instances leave no GL object behind.
TEST(Samples, HostStateAndLifecycles) {
    FX_REQUIRE_GL();
    for (const char* path : {FX_SAMPLE_PATHS}) {
        Sample sample;
        ASSERT_TRUE(sample.Open(path));
        auto cycle = [&](bool checkState) {
            HostRenderer renderer(sample.session.Library());
            std::string error;
            ASSERT_TRUE(renderer.Create(Square(40, 24, 10, 8, 6), 40, 24, &error, 2)) << error;
            renderer.SetChecksState(checkState);
            const HostTimeline timeline(1.0, 60.0, 120.0f);
            for (int k = 0; k < 9; ++k) {
                ASSERT_TRUE(renderer.RenderFrame(timeline.At(k), &error)) << error;
                EXPECT_EQ(renderer.LastStateDiff(), "") << path << ", frame " << k;
                if (k == 4) {
                    ASSERT_TRUE(renderer.Resize(32, 32, &error)) << error;
                }
            }
            renderer.Release();
        };
        cycle(true);
        const fxtest::GLObjectCounts before = fxtest::CountGLObjects();
        cycle(false);
        cycle(false);
        const fxtest::GLObjectCounts after = fxtest::CountGLObjects();
        EXPECT_TRUE(before == after) << path << ": before " << fxtest::Describe(before) << ", after "
                                     << fxtest::Describe(after);
    }
}

}  // namespace
