// fxhost --matte with a matte clip at half the footage's rate: through --fps, --retime and ranges
// each output frame carries the matte frame of the time its picture frame shows, and the messages
// say what happens. The matte frame is read back from --matte-preview: matte frame j is a white
// bar at x = 4j.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kW = 96;
constexpr int kH = 16;
constexpr int kFootageFrames = 40;  // at 30 fps
constexpr int kMatteFrames = 20;    // at 15 fps: the same 1.33 s

bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

// Frames of a PNG sequence encoded losslessly at a rate.
void Encode(const TempDir& dir, const char* stem, int frames, int fps, const std::function<Image(int)>& frame,
            const std::string& out) {
    for (int i = 0; i < frames; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s%03d.png", stem, i);
        std::string error;
        ASSERT_TRUE(frame(i).WritePng(dir.File(name), &error)) << error;
    }
    std::string stdOut, errText, error;
    ASSERT_EQ(ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-framerate", std::to_string(fps),
                                 "-i", dir.File(std::string(stem) + "%03d.png"), "-c:v", "ffv1", out},
                                &stdOut, &errText, &error),
              0)
        << error << errText;
}

// The matte frame a preview frame shows: where its bar is.
int MatteFrameShown(const std::string& path) {
    Image m;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &m, &error)) << error;
    long sum = 0, count = 0;
    for (int x = 0; x < m.Width(); ++x)
        if (m.Pixel(x, kH / 2)[0] > 128) {
            sum += x;
            ++count;
        }
    return count ? static_cast<int>(sum / count) / 4 : -1;
}

}  // namespace

TEST(HostFxhostMatteTiming, AMatteClipAtHalfTheRateStaysInStepThroughFpsRetimeAndRanges) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string footage = dir.File("footage.mkv");
    const std::string matte = dir.File("matte.mkv");
    Encode(dir, "f", kFootageFrames, 30, [](int i) { return Image::Filled(kW, kH, 40, static_cast<std::uint8_t>(i * 6), 90); },
           footage);
    Encode(dir, "m", kMatteFrames, 15,
           [](int j) {
               Image m = Image::Filled(kW, kH, 0, 0, 0);
               for (int y = 0; y < kH; ++y)
                   for (int x = 4 * j; x < 4 * j + 4; ++x) {
                       std::uint8_t* p = m.Pixel(x, y);
                       p[0] = p[1] = p[2] = 255;
                   }
               return m;
           },
           matte);

    // The picture frame k (at 30 fps) an output frame shows, and so the matte frame of its time:
    // matte frame j lasts from j/15 to (j+1)/15 s, so it is k / 2 rounded down.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int frames;
        std::function<int(int)> pictureFrame;
    } cases[] = {
        {"own rate", {}, kFootageFrames, [](int n) { return n; }},
        {"--fps 15", {"--fps", "15"}, kFootageFrames / 2, [](int n) { return 2 * n; }},
        {"--fps 60", {"--fps", "60"}, kFootageFrames * 2, [](int n) { return n / 2; }},
        {"--fps 15 from 0.6 s", {"--fps", "15", "--start", "0.6"}, kFootageFrames / 2 - 9,
         [](int n) { return 18 + 2 * n; }},
        {"--retime 2", {"--retime", "2"}, kFootageFrames, [](int n) { return n; }},
        {"--start 25f", {"--start", "25f"}, kFootageFrames - 25, [](int n) { return 25 + n; }},
    };
    for (const auto& c : cases) {
        TempDir out;
        std::vector<std::string> args = {"render",     NOENTRY_LIBRARY_PATH, "--in",  footage, "--matte", matte,
                                         "--matte-preview", "-q", "--out", out.File("p%03d.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(FXHOST_PATH, args);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "the matte clip runs at 15 fps, the input at 30")) << c.what << ": " << r.err;
        EXPECT_FALSE(Contains(r.err, "fewer than the input")) << c.what << ": " << r.err;
        EXPECT_FALSE(Contains(r.err, "its last frame holds")) << c.what << ": " << r.err;
        ASSERT_EQ(static_cast<int>(out.List().size()), c.frames) << c.what;
        for (int n = 0; n < c.frames; ++n) {
            char name[32];
            std::snprintf(name, sizeof(name), "p%03d.png", n);
            ASSERT_EQ(MatteFrameShown(out.File(name)), c.pictureFrame(n) / 2) << c.what << ", output frame " << n;
        }
    }

    // A matte clip that ends first is said to, in seconds, and its last frame holds.
    const std::string shortMatte = dir.File("short.mkv");
    Encode(dir, "s", 10, 15, [](int) { return Image::Filled(kW, kH, 255, 255, 255); }, shortMatte);
    const ProcessResult r = RunProcess(FXHOST_PATH, {"render", NOENTRY_LIBRARY_PATH, "--in", footage, "--matte", shortMatte,
                                                     "--matte-preview", "-q", "--out", dir.File("o.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "the matte clip ends at 0.6667 s, before the input (1.333 s): its last frame holds"))
        << r.err;

    // A sequence has no times: frame for frame, and said so.
    const ProcessResult seq = RunProcess(FXHOST_PATH, {"render", NOENTRY_LIBRARY_PATH, "--in", footage, "--matte",
                                                       dir.File("m%03d.png"), "--matte-preview", "-q", "--out",
                                                       dir.File("seq%02d.png")});
    ASSERT_EQ(seq.exitCode, 0) << seq.err;
    EXPECT_TRUE(Contains(seq.err, "the matte clip has no frame rate of its own: its frames are taken one for each input frame"))
        << seq.err;
    EXPECT_EQ(MatteFrameShown(dir.File("seq07.png")), 7);
}
