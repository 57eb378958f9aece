// A render split into ranges and joined: each range pre-rolls the frames before its start, so it
// matches the whole render; its files are numbered by source frame, so the ranges fit together;
// and videos of the ranges join with ffmpeg's concat demuxer without re-encoding.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/PictureFile.h"
#include "hostkit/VideoProbe.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// demo:figure at 10 fps, so few frames cover seconds. The cut lies past the default pre-roll of
// 5 s (50 frames), so the second range starts from a state the whole render never had.
constexpr int kFrames = 80;
constexpr int kCut = 60;
const char* const kSize = "160x90";
// Mean absolute difference per channel, in levels of 255, that a pre-rolled range may differ by
// from the whole render: what the warm-up leaves of a fresh start (measured: 0.02 here, 0.06 at 30 fps).
constexpr double kTolerance = 0.25;

ProcessResult Fxhost(std::vector<std::string> args) {
    args.insert(args.end(), {"-q", "--size", kSize, "--fps", "10"});
    return RunProcess(FXHOST_PATH, args);
}

bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

std::string Frame(const std::string& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof(name), "/%04d.png", n);
    return folder + name;
}

Image Read(const std::string& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(ReadPicture(path, &img, &error)) << path << ": " << error;
    return img;
}

double MeanDifference(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0) return 255.0;
    double sum = 0.0;
    const size_t n = static_cast<size_t>(a.Width()) * a.Height() * 4;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.Data()[i]) - int(b.Data()[i]));
    return sum / static_cast<double>(n);
}

// Pieces off the figure: pixels that are clear in the render without debris (demo:figure's
// background is transparent) and covered in the one with it.
int PixelsApart(const Image& plain, const Image& withDebris) {
    int count = 0;
    for (int i = 0; i < plain.Width() * plain.Height(); ++i)
        if (plain.Data()[4 * i + 3] < 8 && withDebris.Data()[4 * i + 3] > 24) ++count;
    return count;
}

// The whole render into folder, or the two ranges into it, numbered by source frame.
ProcessResult RenderWhole(const std::string& folder, const std::vector<std::string>& sets) {
    std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--duration",
                                     std::to_string(kFrames) + "f", "--out", folder + "/%04d.png"};
    args.insert(args.end(), sets.begin(), sets.end());
    return Fxhost(args);
}

ProcessResult RenderHalves(const std::string& folder, const std::vector<std::string>& sets,
                           const std::vector<std::string>& secondHalf = {}) {
    std::vector<std::string> first = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--duration",
                                      std::to_string(kCut) + "f", "--out", folder + "/%04d.png",
                                      "--out-start-number", "source"};
    first.insert(first.end(), sets.begin(), sets.end());
    const ProcessResult a = Fxhost(first);
    if (a.exitCode != 0) return a;
    std::vector<std::string> second = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--start",
                                       std::to_string(kCut) + "f", "--duration", std::to_string(kFrames - kCut) + "f",
                                       "--out", folder + "/%04d.png", "--out-start-number", "source"};
    second.insert(second.end(), sets.begin(), sets.end());
    second.insert(second.end(), secondHalf.begin(), secondHalf.end());
    return Fxhost(second);
}

const std::vector<std::string> kDebris = {"--set", "Scope=Person", "--set", "Material=Leaf Paper", "--set", "Debris=1"};

}  // namespace

// Without debris every frame of the joined ranges matches the whole render; without the pre-roll
// the frames after the cut do not, which shows the comparison can see the fault.
TEST(HostGLFxhostSplit, PrerolledHalvesMatchTheWholeRenderAtEveryFrame) {
    const struct {
        const char* what;
        std::vector<std::string> sets;
    } cases[] = {
        {"motion reveal", {"--set", "Motion_Mode=Motion"}},
        {"inertia and edge smoothing (the defaults)", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const ProcessResult whole = RenderWhole(dir.File("whole"), c.sets);
        if (NoGL(whole)) FX_SKIP_WITHOUT_GL(whole.err);
        ASSERT_EQ(whole.exitCode, 0) << c.what << ": " << whole.err;
        const ProcessResult parts = RenderHalves(dir.File("parts"), c.sets);
        ASSERT_EQ(parts.exitCode, 0) << c.what << ": " << parts.err;
        EXPECT_TRUE(Contains(parts.err, "not written, to warm up")) << c.what << ": " << parts.err;
        const ProcessResult unwarmed = RenderHalves(dir.File("cold"), c.sets, {"--preroll", "0"});
        ASSERT_EQ(unwarmed.exitCode, 0) << c.what << ": " << unwarmed.err;
        double worst = 0.0, coldAtCut = 0.0;
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_TRUE(PathExists(Frame(dir.File("parts"), n))) << c.what << ": frame " << n;
            const Image reference = Read(Frame(dir.File("whole"), n));
            const double d = MeanDifference(reference, Read(Frame(dir.File("parts"), n)));
            EXPECT_LE(d, kTolerance) << c.what << ": frame " << n;
            worst = std::max(worst, d);
            if (n == kCut + 1) coldAtCut = MeanDifference(reference, Read(Frame(dir.File("cold"), n)));
        }
        EXPECT_FALSE(PathExists(Frame(dir.File("parts"), kFrames))) << c.what;
        EXPECT_GT(coldAtCut, 2.0 * kTolerance) << c.what << " (pre-rolled: worst " << worst << ")";
        std::printf("%s: worst %.3f, without pre-roll %.3f after the cut\n", c.what, worst, coldAtCut);
    }
}

// Debris is random by design: the pieces differ, but the amount after the cut matches the whole
// render's and the pile does not vanish at the cut, as it does without the pre-roll.
TEST(HostGLFxhostSplit, PrerolledHalvesKeepTheDebrisAtTheCut) {
    TempDir dir;
    const ProcessResult plain = RenderWhole(dir.File("plain"), {"--set", "Scope=Person"});
    if (NoGL(plain)) FX_SKIP_WITHOUT_GL(plain.err);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(RenderWhole(dir.File("whole"), kDebris).exitCode, 0);
    const ProcessResult parts = RenderHalves(dir.File("parts"), kDebris);
    ASSERT_EQ(parts.exitCode, 0) << parts.err;
    EXPECT_TRUE(Contains(parts.err, "debris")) << parts.err;
    ASSERT_EQ(RenderHalves(dir.File("cold"), kDebris, {"--preroll", "0"}).exitCode, 0);
    // Pieces over the frames just before and just after the cut.
    auto debris = [&](const std::string& folder, int from, int to) {
        long total = 0;
        for (int n = from; n < to; ++n)
            total += PixelsApart(Read(Frame(dir.File("plain"), n)), Read(Frame(dir.File(folder), n)));
        return total;
    };
    const long wholeBefore = debris("whole", kCut - 10, kCut), wholeAfter = debris("whole", kCut, kCut + 10);
    const long partsAfter = debris("parts", kCut, kCut + 10), coldAfter = debris("cold", kCut, kCut + 10);
    std::printf("debris pixels: whole %ld before, %ld after the cut; pre-rolled %ld, without %ld\n", wholeBefore,
                wholeAfter, partsAfter, coldAfter);
    ASSERT_GT(wholeBefore, 0) << "the figure sheds no debris: the test shows nothing";
    // Measured: the pre-rolled range has 0.89 times the whole render's pieces, without it 0.25.
    EXPECT_GE(partsAfter, wholeAfter * 6 / 10);
    EXPECT_LE(partsAfter, wholeAfter * 16 / 10);
    EXPECT_GE(debris("parts", kCut, kCut + 1), debris("parts", kCut - 1, kCut) * 6 / 10) << "the debris vanished at the cut";
    EXPECT_LT(coldAfter, wholeAfter / 2) << "without the pre-roll the pile should vanish: the test cannot tell";
}

// --at renders one frame as the whole render shows it: the pre-roll covers the frames before it.
TEST(HostGLFxhostSplit, OneFrameAtAPointMatchesThatFrameOfTheWholeRender) {
    TempDir dir;
    const std::vector<std::string> motion = {"--set", "Motion_Mode=Motion"};
    const ProcessResult whole = RenderWhole(dir.File("whole"), motion);
    if (NoGL(whole)) FX_SKIP_WITHOUT_GL(whole.err);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    for (const int at : {22, 66}) {
        const std::string out = dir.File("at" + std::to_string(at) + ".png");
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--at",
                                         std::to_string(at) + "f", "--out", out};
        args.insert(args.end(), motion.begin(), motion.end());
        const ProcessResult r = Fxhost(args);
        ASSERT_EQ(r.exitCode, 0) << at << ": " << r.err;
        // A picture is stored straight, as the sequence's frames are.
        EXPECT_LE(MeanDifference(Read(Frame(dir.File("whole"), at)), Read(out)), kTolerance) << "--at " << at << "f";
    }
}

// The recipe for a render farm, on one machine: two processes render the ranges to videos, and
// ffmpeg's concat demuxer joins them without re-encoding into what the whole render gives: frame
// for frame with a lossless codec, and as many frames, every one decodable, with h264.
TEST(HostGLFxhostSplit, RangeVideosJoinWithTheConcatDemuxerWithoutReencoding) {
    if (!ChildProcess::Available(FfmpegProgram())) GTEST_SKIP() << "ffmpeg not installed";
    auto ffmpeg = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out, err, error;
        return ChildProcess::Run(argv, &out, &err, &error) == 0 ? err : error + err + "(failed)";
    };
    const struct {
        const char* codec;
        bool lossless;
    } codecs[] = {{"png", true}, {"h264", false}};
    for (const auto& codec : codecs) {
        TempDir dir;
        const std::vector<std::string> settings = {"--set", "Motion_Mode=Motion", "--codec", codec.codec};
        std::vector<std::string> whole = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--duration",
                                          std::to_string(kFrames) + "f", "--out", dir.File("whole.mkv")};
        whole.insert(whole.end(), settings.begin(), settings.end());
        const ProcessResult w = Fxhost(whole);
        if (NoGL(w)) FX_SKIP_WITHOUT_GL(w.err);
        ASSERT_EQ(w.exitCode, 0) << codec.codec << ": " << w.err;
        const struct {
            const char* name;
            std::vector<std::string> range;
        } parts[] = {
            {"part1.mkv", {"--duration", std::to_string(kCut) + "f"}},
            {"part2.mkv", {"--start", std::to_string(kCut) + "f", "--duration", std::to_string(kFrames - kCut) + "f"}},
        };
        std::ofstream list(dir.File("parts.txt"));
        for (const auto& part : parts) {
            std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:figure", "--out", dir.File(part.name)};
            args.insert(args.end(), part.range.begin(), part.range.end());
            args.insert(args.end(), settings.begin(), settings.end());
            const ProcessResult r = Fxhost(args);
            ASSERT_EQ(r.exitCode, 0) << codec.codec << " " << part.name << ": " << r.err;
            list << "file '" << part.name << "'\n";
        }
        list.close();
        ASSERT_EQ(ffmpeg({"-f", "concat", "-safe", "0", "-i", dir.File("parts.txt"), "-c", "copy", dir.File("joined.mkv")}), "")
            << codec.codec;
        ASSERT_EQ(ffmpeg({"-i", dir.File("whole.mkv"), dir.File("w%04d.png")}), "") << codec.codec;
        // Decoding the joined file says nothing on stderr: no broken reference at the cut.
        ASSERT_EQ(ffmpeg({"-i", dir.File("joined.mkv"), dir.File("j%04d.png")}), "") << codec.codec;
        for (int n = 1; n <= kFrames; ++n) {
            char w[16], j[16];
            std::snprintf(w, sizeof(w), "w%04d.png", n);
            std::snprintf(j, sizeof(j), "j%04d.png", n);
            ASSERT_TRUE(PathExists(dir.File(j))) << codec.codec << ": the joined video ends before frame " << n;
            if (codec.lossless) {
                EXPECT_LE(MeanDifference(Read(dir.File(w)), Read(dir.File(j))), kTolerance) << "frame " << n - 1;
            }
        }
        char after[16];
        std::snprintf(after, sizeof(after), "j%04d.png", kFrames + 1);
        EXPECT_FALSE(PathExists(dir.File(after))) << codec.codec << ": the joined video has more frames than the whole";
    }
}
