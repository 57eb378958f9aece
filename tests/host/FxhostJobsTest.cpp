// fxhost render and sheet as a user runs them: inputs of every kind, outputs of every kind, and
// the errors for everything that can be wrong, with nothing left behind that looks finished.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace {

ProcessResult Fxhost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProcess(FXHOST_PATH, args, env);
}

bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

std::string WriteInput(const TempDir& dir, const std::string& name = "in.png") {
    return WriteRampPng(dir, 16, 9, 15, 25, 90, name);
}

// Standard deviation of the red, green and blue values: near 0 for a blank picture.
double Spread(const Image& img) {
    double sum = 0.0, sum2 = 0.0;
    const size_t n = static_cast<size_t>(img.Width()) * img.Height() * 3;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = img.Pixel(x, y)[c];
                sum += v;
                sum2 += v * v;
            }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

struct ErrorCase {
    const char* what;
    std::vector<std::string> args;  // "{in}", "{dir}" and "{plugin}" are replaced
    int exitCode;
    const char* message;
};

std::vector<std::string> Expand(const std::vector<std::string>& args, const TempDir& dir, const std::string& input,
                                const std::string& plugin) {
    std::vector<std::string> out;
    for (std::string a : args) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", input},
                                         {"{dir}", dir.Path()},
                                         {"{plugin}", plugin}}) {
            const size_t at = a.find(key);
            if (at != std::string::npos) a.replace(at, key.size(), value);
        }
        out.push_back(a);
    }
    return out;
}

}  // namespace

// Everything here is caught before a plugin is loaded, so a library without plugMain will do.
TEST(HostFxhostJobs, BadCommandLinesAreRefusedAndWriteNothing) {
    const std::vector<ErrorCase> cases = {
        {"unknown demo", {"render", "{plugin}", "--in", "demo:dancer", "--out", "{dir}/o.png"}, 2, "unknown demo scene 'demo:dancer'"},
        {"missing sequence", {"render", "{plugin}", "--in", "{dir}/f%04d.png", "--out", "{dir}/o.png"}, 2, "input sequence not found"},
        {"bad input pattern", {"render", "{plugin}", "--in", "{dir}/f%s.png", "--out", "{dir}/o.png"}, 2, "bad frame pattern"},
        {"missing video", {"render", "{plugin}", "--in", "{dir}/none.mp4", "--out", "{dir}/o.png"}, 2, "input file not found"},
        {"bad output pattern", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/%d_%d.png"}, 2, "more than one counter"},
        {"unknown output type", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.jpg"}, 2, "use .png"},
        {"unknown codec", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mov", "--codec", "theora"}, 2, "unknown --codec 'theora'"},
        {"codec on PNG", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--codec", "h264"}, 2, "--codec applies to video"},
        {"alpha codec in MP4", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--codec", "prores4444"}, 2, "needs a .mov or .mkv"},
        {"fps too high", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--fps", "5000"}, 2, "--fps"},
        {"time not finite", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--time", "inf"}, 2, "--time"},
        {"out is a folder", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}"}, 2, "names a folder"},
        {"unwritable folder", {"render", "{plugin}", "--in", "{in}", "--out", "/proc/o.png"}, 1, "cannot write to the folder"},
        {"sheet to video", {"sheet", "{plugin}", "--in", "{in}", "--out", "{dir}/s.mp4"}, 2, "must be one .png"},
        {"sheet to pattern", {"sheet", "{plugin}", "--in", "{in}", "--out", "{dir}/s%03d.png"}, 2, "must be one .png"},
        {"sheet frames", {"sheet", "{plugin}", "--in", "{in}", "--out", "{dir}/s.png", "--frames", "0"}, 2, "--frames"},
        {"sheet size", {"sheet", "{plugin}", "--in", "{in}", "--out", "{dir}/s.png", "--size", "0x5"}, 2, "bad --size"},
        {"sheet missing input", {"sheet", "{plugin}", "--in", "{dir}/no.png", "--out", "{dir}/s.png"}, 2, "input image not found"},
        {"sheet missing plugin", {"sheet", "{dir}/no.so", "--in", "{in}", "--out", "{dir}/s.png"}, 2, "plugin file not found"},
        {"sheet over its input", {"sheet", "{plugin}", "--in", "{in}", "--out", "{in}", "-y"}, 2, "is the input file"},
    };
    for (const ErrorCase& c : cases) {
        TempDir dir;
        const std::string input = WriteInput(dir);
        const ProcessResult r = Fxhost(Expand(c.args, dir, input, NOENTRY_LIBRARY_PATH));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.png"}) << c.what << ": something was written";
    }
}

TEST(HostFxhostJobs, HelpDocumentsTheDemoScenesAndOutputs) {
    const ProcessResult r = Fxhost({"render", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"demo:figure", "demo:still", "%04d.png", ".mp4", "prores4444", "--preset", "--quiet"})
        EXPECT_TRUE(Contains(r.out, text)) << text;
    const ProcessResult sheet = Fxhost({"sheet", "--help"});
    EXPECT_EQ(sheet.exitCode, 0);
    for (const char* text : {"--rows", "--cols", "demo:still"}) EXPECT_TRUE(Contains(sheet.out, text)) << text;
    EXPECT_TRUE(Contains(Fxhost({"--help"}).out, "sheet"));
}

TEST(HostFxhostJobs, MissingOrFailingFfprobeIsExplained) {
    TempDir dir;
    WriteTextFile(dir.File("clip.mp4"), "not really a video");
    const std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", dir.File("clip.mp4"), "--out",
                                           dir.File("o.png")};
    const ProcessResult missing = Fxhost(args, {"FXHOST_FFPROBE=/nonexistent/ffprobe"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "/nonexistent/ffprobe not found")) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "apt-get install ffmpeg")) << missing.err;

    WriteTextFile(dir.File("fake-ffprobe"), "#!/bin/sh\necho 'fake probe: simulated failure' >&2\nexit 1\n");
    chmod(dir.File("fake-ffprobe").c_str(), 0755);
    const ProcessResult failing = Fxhost(args, {"FXHOST_FFPROBE=" + dir.File("fake-ffprobe")});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_TRUE(Contains(failing.err, "fake probe: simulated failure")) << failing.err;
}

#ifdef DOTWEAVER_PATH

namespace {

// True (and the caller skips) when the run found no GL context.
bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

}  // namespace

TEST(HostGLFxhostJobs, DemoStillRendersEachLookToPng) {
    TempDir dir;
    for (const char* mode : {"Hex Color", "Line Screen", "Crackle"}) {
        const std::string out = dir.File(std::string("still ") + mode + ".png");
        const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "192x108", "--out",
                                        out, "--set", std::string("Mode=") + mode});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "wrote " + out)) << r.out;
        EXPECT_TRUE(Contains(r.out, "1 frame in")) << r.out;
        Image img;
        std::string error;
        ASSERT_TRUE(Image::ReadPng(out, &img, &error)) << error;
        EXPECT_EQ(img.Width(), 192);
        EXPECT_EQ(img.Height(), 108);
        EXPECT_GT(Spread(img), 20.0) << mode;
    }
}

TEST(HostGLFxhostJobs, DemoFigureRendersToAVideoAndASequence) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string video = dir.File("figure; \"take 1\".mp4");
    const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", "demo:figure", "--size", "96x54", "--frames",
                                    "8", "--fps", "24", "--out", video, "--set", "Motion_Mode=Motion"});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "8 frames")) << r.out;
    EXPECT_EQ(dir.List().size(), 1u) << "temporary files left behind";
    // Standard error is not a terminal here, so there is no progress bar.
    EXPECT_FALSE(Contains(r.err, "fps")) << r.err;

    VideoProbe probe;
    std::string error;
    ASSERT_TRUE(ProbeVideo(video, &probe, &error)) << error;
    EXPECT_EQ(probe.width, 96);
    EXPECT_EQ(probe.height, 54);
    EXPECT_EQ(probe.frameCount, 8);
    EXPECT_NEAR(probe.fps, 24.0, 1e-6);

    // The video goes back in as an input: its frames, size and rate carry over to a sequence.
    const ProcessResult again = Fxhost({"render", DOTWEAVER_PATH, "--in", video, "--out", dir.File("f%02d.png"), "-q"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Contains(again.out, "(8 files)")) << again.out;
    Image last;
    ASSERT_TRUE(Image::ReadPng(dir.File("f07.png"), &last, &error)) << error;
    EXPECT_EQ(last.Width(), 96);
    EXPECT_GT(Spread(last), 10.0);
}

TEST(HostGLFxhostJobs, PresetKeyframesDriveARenderAndBadKeysAreNamed) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    WriteTextFile(dir.File("sweep.json"),
                  R"({"values": {"Mode": "Line Screen"}, "keyframes": [{"frame": 0, "Size": 5}, {"frame": 3, "Size": 30}]})");
    const ProcessResult r = Fxhost(
        {"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("s%d.png"), "--preset", dir.File("sweep.json")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without --frames a still input runs up to the last keyframe.
    EXPECT_TRUE(Contains(r.out, "(4 files)")) << r.out;

    const struct {
        const char* json;
        const char* message;
    } bad[] = {{R"({"values": {"Sizee": 5}})", "unknown parameter 'Sizee'"},
               {R"({"keyframes": [{"frame": 0, "Mdoe": 1}]})", "unknown parameter 'Mdoe'"},
               {R"({"values": {}, "extra": 1})", "unknown key 'extra'"}};
    for (const auto& b : bad) {
        WriteTextFile(dir.File("bad.json"), b.json);
        const ProcessResult e =
            Fxhost({"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--preset", dir.File("bad.json")});
        EXPECT_EQ(e.exitCode, 2) << e.err;
        EXPECT_TRUE(Contains(e.err, b.message)) << e.err;
        EXPECT_FALSE(PathExists(dir.File("bad.png")));
    }
    const ProcessResult missing =
        Fxhost({"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--preset", dir.File("no.json")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(Contains(missing.err, "preset file not found")) << missing.err;
}

TEST(HostGLFxhostJobs, MissingOrFailingFfmpegLeavesNoOutput) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    WriteTextFile(dir.File("fake-ffmpeg"), "#!/bin/sh\necho 'fake encoder: out of tape' >&2\nexit 1\n");
    chmod(dir.File("fake-ffmpeg").c_str(), 0755);
    const struct {
        std::string env;
        const char* message;
    } cases[] = {{"FXHOST_FFMPEG=/nonexistent/ffmpeg", "/nonexistent/ffmpeg not found"},
                 {"FXHOST_FFMPEG=" + dir.File("fake-ffmpeg"), "fake encoder: out of tape"}};
    for (const auto& c : cases) {
        const ProcessResult r =
            Fxhost({"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("o.mp4"), "--frames", "3"}, {c.env});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        std::vector<std::string> names = dir.List();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fake-ffmpeg", "in.png"})) << c.env;
    }
}

TEST(HostGLFxhostJobs, SheetLaysOutTheDefaultAndChosenGrids) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    const ProcessResult r =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", "demo:still", "--size", "64x36", "--out", dir.File("sheet.png")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Mode's three looks down, four sizes across.
    EXPECT_TRUE(Contains(r.out, "3 x 4 cells of 64x36")) << r.out;
    Image sheet;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("sheet.png"), &sheet, &error)) << error;
    EXPECT_GT(sheet.Width(), 4 * 64);
    EXPECT_GT(sheet.Height(), 3 * 36);

    const ProcessResult chosen = Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("chosen.png"),
                                         "--rows", "Volume 3D=0,1", "--cols", "Mode", "--set", "Size=20"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_TRUE(Contains(chosen.out, "2 x 3 cells of 16x9")) << chosen.out;

    const ProcessResult bad =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--rows", "Nope"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.err, "--rows: unknown parameter 'Nope'")) << bad.err;
    const ProcessResult same =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--rows", "Mode", "--cols", "Mode"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_FALSE(PathExists(dir.File("bad.png")));
}

#endif
