// The built-in demo scenes: deterministic, moving where they should, and carrying what the
// effect's features need (an alpha matte, pure colours, grey ramps).
#include "hostkit/DemoScene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sizes are compared first because memcmp reads a.ByteSize() bytes from both images, and && stops
// before it when they differ. The match is byte for byte, alpha included, without any tolerance.
bool SamePixels(const Image& a, const Image& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && std::memcmp(a.Data(), b.Data(), a.ByteSize()) == 0;
}

// Counts exact matches only, so asking for 0 and then for 255 leaves out the half-covered pixels
// of an anti-aliased edge.
int CountAlpha(const Image& img, std::uint8_t alpha) {
    int n = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) n += img.Pixel(x, y)[3] == alpha;
    return n;
}

// Mean x of the figure's opaque pixels.
double Centre(const Image& img) {
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if (img.Pixel(x, y)[3] > 128) {
                sum += x;
                ++n;
            }
    // With no pixel above the threshold there is nothing to average, and -1 stands for an empty
    // picture since no real column can give it.
    return n ? sum / n : -1.0;
}

}  // namespace

TEST(HostDemoScene, NamesParse) {
    DemoScene::Kind kind;
    std::string error;
    ASSERT_TRUE(DemoScene::Parse("demo:figure", &kind, &error));
    EXPECT_EQ(kind, DemoScene::Kind::Figure);
    ASSERT_TRUE(DemoScene::Parse("demo:still", &kind, &error));
    EXPECT_EQ(kind, DemoScene::Kind::Still);
    ASSERT_TRUE(DemoScene::Parse("demo:stage", &kind, &error));
    EXPECT_EQ(kind, DemoScene::Kind::Stage);
    // One letter short of demo:still: a near miss has to be refused, and the error has to name the
    // scenes that exist.
    EXPECT_FALSE(DemoScene::Parse("demo:stil", &kind, &error));
    EXPECT_NE(error.find("demo:figure, demo:still"), std::string::npos) << error;
    // Only the form of the name counts here, not whether the scene exists: demo:anything passes
    // although Parse would have no kind for it, while demo.png lacks the colon.
    EXPECT_TRUE(DemoScene::IsDemoSource("demo:anything"));
    EXPECT_FALSE(DemoScene::IsDemoSource("demo.png"));
    // Ties the published list to the parser, so a name added to Names() but not to Parse fails
    // here.
    for (const std::string& name : DemoScene::Names()) EXPECT_TRUE(DemoScene::Parse(name, &kind, &error)) << name;
}

TEST(HostDemoScene, TheSameFrameGivesTheSamePixels) {
    for (double t : {0.0, 0.4, 2.25, 3.9}) {
        EXPECT_TRUE(SamePixels(DemoScene::RenderFigure(96, 54, t), DemoScene::RenderFigure(96, 54, t))) << t;
    }
    EXPECT_TRUE(SamePixels(DemoScene::RenderStill(120, 68), DemoScene::RenderStill(120, 68)));
    // The figure loops: one loop later is the same picture.
    EXPECT_TRUE(SamePixels(DemoScene::RenderFigure(96, 54, 0.7),
                           DemoScene::RenderFigure(96, 54, 0.7 + DemoScene::kFigureLoopSeconds)));
}

TEST(HostDemoScene, FigureHasAMatteOverTransparency) {
    const Image img = DemoScene::RenderFigure(160, 90, 0.0);
    ASSERT_EQ(img.Width(), 160);
    ASSERT_EQ(img.Height(), 90);
    const int total = 160 * 90;
    const int clear = CountAlpha(img, 0);
    const int solid = CountAlpha(img, 255);
    // Of 14400 pixels more than 7200 must be fully clear, and below more than 480 fully opaque.
    EXPECT_GT(clear, total / 2) << "the background is transparent";
    EXPECT_GT(solid, total / 30) << "the body is opaque";
    // A sum below the total means that at least one pixel has an alpha between 1 and 254.
    EXPECT_LT(clear + solid, total) << "edges are anti-aliased";
    // Transparent pixels carry no colour.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const std::uint8_t* p = img.Pixel(x, y);
            if (p[3] == 0) {
                // The bitwise OR is 0 only when all three channels are 0.
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            }
        }
}

TEST(HostDemoScene, FigureWalksStopsAndWalksBack) {
    const double start = Centre(DemoScene::RenderFigure(320, 180, 0.0));
    const double walking = Centre(DemoScene::RenderFigure(320, 180, 0.65));
    const double away = Centre(DemoScene::RenderFigure(320, 180, 1.5));
    const double stillAway = Centre(DemoScene::RenderFigure(320, 180, 1.6));
    const double back = Centre(DemoScene::RenderFigure(320, 180, 4.7));
    // The distances are pixels of a 320 wide frame, measured between mean columns, so moving arms
    // shift them a little even while the figure stands. That is why the standing and returning
    // checks below allow 2 and 4 pixels.
    EXPECT_GT(walking, start + 10.0);
    EXPECT_GT(away, walking + 10.0);
    EXPECT_NEAR(stillAway, away, 2.0);
    EXPECT_NEAR(back, start, 4.0);
    // While it stands and waves, the picture still changes (the arms move).
    EXPECT_FALSE(SamePixels(DemoScene::RenderFigure(320, 180, 2.2), DemoScene::RenderFigure(320, 180, 2.4)));
}

TEST(HostDemoScene, StillHasPureColoursGreyRampsAndDetail) {
    const int w = 800, h = 450;
    const Image img = DemoScene::RenderStill(w, h);
    EXPECT_EQ(CountAlpha(img, 255), w * h);
    // Colour bars between 60 % and 74 % of the height, eight across.
    const std::uint8_t bars[8][3] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},     {0, 255, 255},
                                     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        // Samples the middle of each bar, away from its borders: with w = 800 the columns are 50,
        // 150, up to 750, and row 301 lies between 270 and 333.
        const std::uint8_t* p = img.Pixel(w * (2 * i + 1) / 16, h * 67 / 100);
        EXPECT_EQ(p[0], bars[i][0]) << "bar " << i;
        EXPECT_EQ(p[1], bars[i][1]) << "bar " << i;
        EXPECT_EQ(p[2], bars[i][2]) << "bar " << i;
    }
    // The smooth ramp is grey and rises from left to right.
    const int rampY = h * 78 / 100;
    // Starts below any channel value so that the first sample, at x = 0, may be black.
    int previous = -1;
    // Steps of 20 columns give 40 samples, few enough for each to be strictly brighter than the
    // last. Checking each of the 800 columns could not work, as a channel has only 256 levels.
    for (int x = 0; x < w; x += 20) {
        const std::uint8_t* p = img.Pixel(x, rampY);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_GT(p[0], previous);
        previous = p[0];
    }
    // One-pixel checks at the bottom left: neighbours alternate between black and white.
    const std::uint8_t* a = img.Pixel(10, h - 5);
    const std::uint8_t* b = img.Pixel(11, h - 5);
    // The sum holds whichever of the two neighbours is the white one.
    EXPECT_EQ(a[0] + b[0], 255);
}

TEST(HostDemoScene, StageIsTheFigureOnAnOpaqueTexturedStage) {
    // Figure and stage are drawn at the same time value, as the pixel comparison below needs the
    // same pose in both.
    const double t = 1.6;
    const Image figure = DemoScene::RenderFigure(160, 90, t);
    const Image stage = DemoScene::RenderStage(160, 90, t);
    Image viaKind = DemoScene::Render(DemoScene::Kind::Stage, 160, 90, t);
    EXPECT_TRUE(SamePixels(stage, viaKind));
    int covered = 0, background = 0, distinctRows = 0;
    for (int y = 0; y < stage.Height(); ++y) {
        // Counts how often the red channel differs from the left neighbour along the background of
        // this row.
        int changes = 0;
        for (int x = 0; x < stage.Width(); ++x) {
            const std::uint8_t* s = stage.Pixel(x, y);
            const std::uint8_t* f = figure.Pixel(x, y);
            ASSERT_EQ(s[3], 255) << x << "," << y;
            // Pixels with a partial alpha fall into neither branch: on the opaque stage they need
            // not equal the figure's colour, nor are they pure background.
            if (f[3] == 255) {
                ++covered;
                for (int c = 0; c < 3; ++c) EXPECT_EQ(s[c], f[c]) << x << "," << y;
            } else if (f[3] == 0) {
                ++background;
                if (x > 0 && stage.Pixel(x - 1, y)[3] == 255 && s[0] != stage.Pixel(x - 1, y)[0]) ++changes;
            }
        }
        // A row counts when more than 40 of its 160 columns change. The counter holds textured
        // rows, not rows that differ from one another, and more than 45 of the 90 are required at
        // the end.
        if (changes > stage.Width() / 4) ++distinctRows;
    }
    EXPECT_GT(covered, 200);
    EXPECT_GT(background, covered);
    // A texture, not a flat backdrop that would make the matte trivial.
    EXPECT_GT(distinctRows, stage.Height() / 2);
}
