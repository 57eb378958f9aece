// fxhost --matte on footage without alpha: each matte source on a small clip the test draws
// itself, checked through --matte-preview (the matte as grey), then a debris material shedding
// pieces from the matted person; and the warnings for settings that cannot show.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 64;
constexpr int kH = 36;
constexpr int kRadius = 8;

ProcessResult Fxhost(const std::vector<std::string>& args) {
    return RunProcess(FXHOST_PATH, args);
}

// Where the disc is in frame i: it moves left to right, one radius every frame.
int DiscX(int frame) {
    return 10 + frame * 4;
}

// A fixed texture: stripes and a hashed grain, so no two neighbours match and the model has to
// learn real detail.
void Texture(Image* img) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
            h = (h ^ (h >> 13)) * 0x5bd1e995u;
            const int grain = static_cast<int>((h >> 24) % 40);
            std::uint8_t* p = img->Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(60 + grain + ((x / 4) % 2) * 50);
            p[1] = static_cast<std::uint8_t>(90 + grain);
            p[2] = static_cast<std::uint8_t>(70 + ((y / 3) % 2) * 60);
            p[3] = 255;
        }
}

bool InDisc(int x, int y, int cx, int cy, int r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

void Disc(Image* img, int cx, int cy, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = 0; y < img->Height(); ++y)
        for (int x = 0; x < img->Width(); ++x)
            if (InDisc(x, y, cx, cy, kRadius)) {
                std::uint8_t* p = img->Pixel(x, y);
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
}

std::string Numbered(const TempDir& dir, const char* stem, int i) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s%02d.png", stem, i);
    return dir.File(name);
}

// How well a grey matte matches the disc: the share of pixels well inside it that are white, and
// of pixels well outside it that are black (a 2-pixel band at the edge counts for neither).
struct Coverage {
    double inside = 0.0, outside = 0.0;
};

Coverage Measure(const std::string& path, int cx, int cy) {
    Image m;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &m, &error)) << error;
    int in = 0, inWhite = 0, out = 0, outBlack = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) {
            const bool white = m.Pixel(x, y)[0] > 128;
            if (InDisc(x, y, cx, cy, kRadius - 2)) {
                ++in;
                inWhite += white;
            } else if (!InDisc(x, y, cx, cy, kRadius + 2)) {
                ++out;
                outBlack += !white;
            }
        }
    return {in ? static_cast<double>(inWhite) / in : 0.0, out ? static_cast<double>(outBlack) / out : 0.0};
}

// Frames 0-5 show the background alone, then the disc crosses it.
std::string WriteStreet(const TempDir& dir, int frames) {
    for (int i = 0; i < frames; ++i) {
        Image img(kW, kH);
        Texture(&img);
        if (i >= 6) Disc(&img, DiscX(i - 6), kH / 2, 230, 200, 40);
        std::string error;
        EXPECT_TRUE(img.WritePng(Numbered(dir, "street", i), &error)) << error;
    }
    return dir.File("street%02d.png");
}

// Tolerances of the checks: a matte is a good one when 95 % of the disc and 97 % of the rest
// come out right.
constexpr double kInsideShare = 0.95;
constexpr double kOutsideShare = 0.97;

}  // namespace

TEST(HostFxhostMatte, EachSourceCoversTheDiscAndNotTheBackground) {
    if (!ChildProcess::Available(FfmpegProgram())) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string street = WriteStreet(dir, 14);

    // A green field with the disc on it, as one picture, for the key.
    Image green = Image::Filled(kW, kH, 20, 200, 40);
    Disc(&green, 30, kH / 2, 200, 90, 150);
    std::string error;
    ASSERT_TRUE(green.WritePng(dir.File("green.png"), &error)) << error;

    // A matte clip at half size and only 3 frames long: white disc on black.
    for (int i = 0; i < 3; ++i) {
        Image m = Image::Filled(kW / 2, kH / 2, 0, 0, 0);
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW / 2; ++x)
                if (InDisc(2 * x + 1, 2 * y + 1, DiscX(i), kH / 2, kRadius)) {
                    std::uint8_t* p = m.Pixel(x, y);
                    p[0] = p[1] = p[2] = 255;
                }
        ASSERT_TRUE(m.WritePng(Numbered(dir, "matte", i), &error)) << error;
    }
    for (int i = 0; i < 5; ++i) {
        Image img(kW, kH);
        Texture(&img);
        Disc(&img, DiscX(std::min(i, 2)), kH / 2, 230, 200, 40);
        ASSERT_TRUE(img.WritePng(Numbered(dir, "walk", i), &error)) << error;
    }

    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* out;  // the preview frame that is measured
        int cx;
        const char* note;  // expected on standard error
    } cases[] = {
        {"background subtraction",
         {"--in", street, "--matte", "bg", "--matte-learn", "6", "--out", dir.File("bg%02d.png")},
         "bg12.png", DiscX(6), nullptr},
        {"green key", {"--in", dir.File("green.png"), "--matte", "key:green", "--out", dir.File("key.png")}, "key.png", 30,
         nullptr},
        {"matte clip, smaller and shorter",
         {"--in", dir.File("walk%02d.png"), "--matte", dir.File("matte%02d.png"), "--out", dir.File("clip%02d.png")},
         "clip04.png", DiscX(2), "its last frame holds"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "--matte-preview", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        const Coverage cover = Measure(dir.File(c.out), c.cx, kH / 2);
        EXPECT_GE(cover.inside, kInsideShare) << c.what;
        EXPECT_GE(cover.outside, kOutsideShare) << c.what;
        if (c.note) {
            EXPECT_TRUE(Contains(r.err, c.note)) << c.what << ": " << r.err;
            EXPECT_TRUE(Contains(r.err, "it is scaled to the input's 64x36")) << c.what << ": " << r.err;
        }
    }
}

TEST(HostFxhostMatte, BadMattesAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string input = WriteRampPng(dir, 16, 9, 10, 20, 90);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--matte", dir.File("none.mp4")}, 2, "matte file not found"},
        {{"--matte", "key:purple"}, 2, "unknown key colour 'purple'"},
        {{"--matte", "key:green,2"}, 2, "bad key"},
        {{"--matte", "bg", "--matte-learn", "0"}, 2, "--matte-learn"},
        {{"--matte", "bg", "--matte-shadows", "grey"}, 2, "--matte-shadows"},
        {{"--matte-preview"}, 2, "--matte-preview needs --matte"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", input, "--out", dir.File("o.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.png"}) << c.message;
    }
    // The key needs a file to run ffmpeg's keyer on.
    const ProcessResult demo = Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", "demo:still", "--matte", "key:blue",
                                       "--out", dir.File("o.png")});
    EXPECT_EQ(demo.exitCode, 2) << demo.err;
    EXPECT_TRUE(Contains(demo.err, "the colour key works on a video or picture file")) << demo.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.png"});
}

#ifdef DOTWEAVER_PATH

TEST(HostGLFxhostMatte, AMattedPersonShedsDebrisAndUnmattedSettingsAreExplained) {
    if (!ChildProcess::Available(FfmpegProgram())) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string street = WriteStreet(dir, 10);
    std::vector<Image> outs;
    for (const char* material : {"None", "Fragment"}) {
        const std::string out = dir.File(std::string("debris-") + material + ".png");
        const ProcessResult r =
            Fxhost({"render", DOTWEAVER_PATH, "--in", street, "--matte", "bg", "--matte-learn", "6", "--frames", "10", "--out", out,
                    "--set", "Scope=Person", "--set", "Debris=1", "--set", std::string("Material=") + material, "-q"});
        if (Contains(r.err, "no GL context")) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
        Image img;
        std::string error;
        ASSERT_TRUE(Image::ReadPng(out, &img, &error)) << error;
        outs.push_back(img);
    }
    // Pieces: pixels the material changed.
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) changed += outs[0].Pixel(x, y)[c] != outs[1].Pixel(x, y)[c];
    EXPECT_GT(changed, 20) << "the debris material changed nothing";

    // Without a matte the same settings say why they cannot show, with the fix.
    const struct {
        std::vector<std::string> sets;
        const char* warning;
    } cases[] = {
        {{"Material=Fragment"}, "Scope \"Full Frame\" has none: nothing is shed"},
        {{"Scope=Person"}, "this input's alpha is 1 everywhere"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", Numbered(dir, "street", 0), "--out",
                                         dir.File("plain.png"), "-y", "-q"};
        for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
        const ProcessResult r = Fxhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.err, c.warning)) << r.err;
        EXPECT_TRUE(Contains(r.err, "--matte")) << r.err;
    }
}

#endif
