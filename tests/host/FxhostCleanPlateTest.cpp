// fxhost --matte bg on made-up street footage: a figure over a textured, noisy background that is
// in the picture from the first frame, stands still for 3 s, and walks on after the whole frame
// has become brighter. Checked through --matte-preview; and the inputs a clean plate cannot be
// learnt from.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 160;
constexpr int kH = 90;
constexpr int kFrames = 240;     // 8 s at 30 fps
constexpr int kStandFrom = 60;   // stands still from 2 s ...
constexpr int kStandTo = 150;    // ... to 5 s
constexpr int kBrighterFrom = 170;
constexpr int kFigureW = 14;
constexpr int kFigureH = 44;

ProcessResult Fxhost(const std::vector<std::string>& args) {
    return RunProcess(FXHOST_PATH, args);
}

std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The figure's left edge: walks in from the left, stands, walks on to the right.
int FigureX(int frame) {
    if (frame < kStandFrom) return 4 + frame;
    if (frame < kStandTo) return 4 + kStandFrom;
    return 4 + kStandFrom + (frame - kStandTo);
}
constexpr int kFigureY = 30;

bool InFigure(int frame, int x, int y, int margin) {
    const int x0 = FigureX(frame);
    return x >= x0 - margin && x < x0 + kFigureW + margin && y >= kFigureY - margin && y < kFigureY + kFigureH + margin;
}

// The shadow the figure casts on the ground to its right.
bool InShadow(int frame, int x, int y) {
    const int x0 = FigureX(frame) + kFigureW;
    return x >= x0 && x < x0 + 12 && y >= kFigureY + kFigureH - 8 && y < kFigureY + kFigureH + 4;
}

// Street frame i: stripes and grain that stay, sensor noise of +-5 levels that does not, the
// figure and its shadow, and from kBrighterFrom on every pixel 20 % brighter (a light switched on).
Image StreetFrame(int frame, int shiftX = 0) {
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sx = x + shiftX;
            const int grain = static_cast<int>(Hash(sx, y, 7) % 50);
            int rgb[3] = {50 + grain + ((sx / 5) % 2) * 60, 80 + grain, 60 + ((y / 4) % 2) * 70};
            if (InShadow(frame, x, y))
                for (int& v : rgb) v = v * 6 / 10;
            if (InFigure(frame, x, y, 0)) rgb[0] = 170, rgb[1] = 110, rgb[2] = 150;
            std::uint8_t* p = img.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                double v = rgb[c] + static_cast<int>(Hash(x, y, frame * 3 + c) % 11) - 5;
                if (frame >= kBrighterFrom) v *= 1.2;
                p[c] = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, v)));
            }
            p[3] = 255;
        }
    return img;
}

std::string WriteSequence(const TempDir& dir, const char* stem, int frames, int shiftPerFrame = 0) {
    for (int i = 0; i < frames; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s%03d.png", stem, i);
        std::string error;
        EXPECT_TRUE(StreetFrame(i, i * shiftPerFrame).WritePng(dir.File(name), &error)) << error;
    }
    return dir.File(std::string(stem) + "%03d.png");
}

struct Coverage {
    double inside = 0.0;  // share of the figure (2 px in from its edge) that is white
    int strays = 0;       // white pixels more than 2 px away from it: specks, its shadow, flooding
};

Coverage Measure(const Image& m, int frame) {
    Coverage c;
    int in = 0, inWhite = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) {
            const bool white = m.Pixel(x, y)[0] > 128;
            if (InFigure(frame, x, y, -2)) {
                ++in;
                inWhite += white;
            } else if (!InFigure(frame, x, y, 2)) {
                c.strays += white;
            }
        }
    c.inside = in ? static_cast<double>(inWhite) / in : 0.0;
    return c;
}

Image ReadFrame(const std::string& path) {
    Image m;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &m, &error)) << error;
    return m;
}

std::string Numbered(const TempDir& dir, const char* stem, int i) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s%04d.png", stem, i);
    return dir.File(name);
}

// The figure is matted when 97 % of it is white; a frame is clean when no pixel away from it is.
constexpr double kInsideShare = 0.97;

}  // namespace

TEST(HostFxhostCleanPlate, TheFigureIsMattedFromTheFirstFrameWhileStandingAndAfterTheLightChanges) {
    TempDir dir;
    const std::string street = WriteSequence(dir, "street", kFrames);
    const ProcessResult whole =
        Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", street, "--matte", "bg", "--matte-preview", "-q", "--out",
                dir.File("m%04d.png")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_FALSE(Contains(whole.err, "warning")) << whole.err;

    const struct {
        int frame;
        const char* what;
    } moments[] = {
        {0, "the first frame"},
        {kStandFrom + 10, "just stopped"},
        {kStandTo - 1, "after 3 s standing still"},
        {kBrighterFrom, "the frame the light goes up"},
        {kBrighterFrom + 1, "the frame after it"},
        {kFrames - 1, "the last frame"},
    };
    for (const auto& m : moments) {
        const Coverage c = Measure(ReadFrame(Numbered(dir, "m", m.frame)), m.frame);
        EXPECT_GE(c.inside, kInsideShare) << m.what << " (frame " << m.frame << ")";
        EXPECT_EQ(c.strays, 0) << m.what << " (frame " << m.frame << ")";
    }

    // A single frame, a range and --at learn the same plate from the whole clip: the same matte,
    // to the pixel, as those frames of the whole render.
    const struct {
        std::vector<std::string> range;
        int frame;  // the source frame the single output shows
    } ranges[] = {
        {{"--at", "100f"}, 100},
        {{"--start", "4"}, 120},
        {{"--start", "180f", "--frames", "1"}, 180},
    };
    for (const auto& r : ranges) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", street, "--matte", "bg",
                                         "--matte-preview", "-q", "-y", "--out", dir.File("single.png")};
        args.insert(args.end(), r.range.begin(), r.range.end());
        if (r.range[0] == "--start" && r.range.size() == 2) args.insert(args.end(), {"--frames", "1"});
        const ProcessResult p = Fxhost(args);
        ASSERT_EQ(p.exitCode, 0) << r.range[0] << ": " << p.err;
        const Image single = ReadFrame(dir.File("single.png"));
        const Image same = ReadFrame(Numbered(dir, "m", r.frame));
        ASSERT_EQ(single.ByteSize(), same.ByteSize());
        int differ = 0;
        for (size_t i = 0; i < single.ByteSize(); ++i) differ += single.Data()[i] != same.Data()[i];
        EXPECT_EQ(differ, 0) << r.range[0] << " " << r.range[1];
    }
}

TEST(HostFxhostCleanPlate, InputsWithoutAnEmptyBackgroundAreRefusedWithTheFix) {
    TempDir dir;
    const std::string shortClip = WriteSequence(dir, "short", 3);
    const std::string panning = WriteSequence(dir, "pan", 12, 9);
    std::string error;
    // The still is taken after the light went up, the empty background before anyone came.
    ASSERT_TRUE(StreetFrame(kBrighterFrom).WritePng(dir.File("still.png"), &error)) << error;
    ASSERT_TRUE(StreetFrame(-100).WritePng(dir.File("empty.png"), &error)) << error;
    const std::vector<std::string> before = dir.List();

    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--in", shortClip, "--matte", "bg"}, 2, "too few to learn the empty background"},
        {{"--in", panning, "--matte", "bg"}, 1, "the background is never still"},
        {{"--in", dir.File("still.png"), "--matte", "bg"}, 2, "--matte-plate FILE"},
        {{"--in", shortClip, "--matte", "bg", "--matte-learn", "50f-60f"}, 2, "--matte-learn names no frame"},
        {{"--in", shortClip, "--matte", "bg", "--matte-learn", "2-1"}, 2, "ends before it starts"},
        {{"--in", shortClip, "--matte", "bg", "--matte-learn", "1-9f"}, 2, "both in frames"},
        {{"--in", shortClip, "--matte", "bg", "--matte-plate", dir.File("none.png")}, 2, "picture not found"},
        {{"--in", shortClip, "--matte-learn", "10"}, 2, "--matte-learn tunes --matte bg, which is not given"},
        {{"--in", shortClip, "--matte", "key:green", "--matte-clean", "2"}, 2, "--matte-clean tunes --matte bg"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--matte-preview", "-q", "--out",
                                         dir.File("o.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(dir.List(), before) << c.message;
    }

    // A camera knocked aside for the last frames: learnt past, but those frames are all "person",
    // which is said.
    for (int i = 0; i < 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "bump%03d.png", i);
        ASSERT_TRUE(StreetFrame(-100, i >= 12 ? 5 : 0).WritePng(dir.File(name), &error)) << error;
    }
    const ProcessResult bumped = Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", dir.File("bump%03d.png"), "--matte", "bg",
                                         "--matte-preview", "-q", "--out", dir.File("bump-matte%02d.png")});
    ASSERT_EQ(bumped.exitCode, 0) << bumped.err;
    EXPECT_TRUE(Contains(bumped.err, "warning: the background matte covers")) << bumped.err;
    EXPECT_TRUE(Contains(bumped.err, "of frame 12:")) << bumped.err;

    // The fixes the messages name: a plate for the still and the panning clip, and the frames a
    // short clip's background is empty in (the figure is in every frame, so the matte is what
    // differs from them: nothing).
    const struct {
        std::vector<std::string> args;
        int frame;  // where the figure is in the output
    } fixes[] = {
        {{"--in", dir.File("still.png"), "--matte-plate", dir.File("empty.png")}, kBrighterFrom},
        {{"--in", shortClip, "--matte-learn", "2f-2f", "--at", "0f"}, -1},
    };
    for (const auto& f : fixes) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--matte", "BG", "--matte-preview", "-q",
                                         "-y", "--out", dir.File("fixed.png")};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const ProcessResult r = Fxhost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image m = ReadFrame(dir.File("fixed.png"));
        if (f.frame >= 0) {
            const Coverage c = Measure(m, f.frame);
            EXPECT_GE(c.inside, kInsideShare);
            EXPECT_EQ(c.strays, 0);
        } else {
            // Frames 0 and 2 both show the figure (one pixel apart): what differs is a sliver at its sides.
            int white = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) white += m.Pixel(x, y)[0] > 128 && !InFigure(0, x, y, 3);
            EXPECT_EQ(white, 0);
        }
    }
}
