// fxhost render and sheet as a user runs them: inputs of every kind, outputs of every kind, and
// the errors for everything that can be wrong, with nothing left behind that looks finished.
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs fxhost's render and sheet commands and judges them by exit code, printed text and the files
// in the folder. The HostFxhostJobs tests use a library without an entry point or ask for help, so
// they need no GL; the HostGLFxhostJobs tests are built only when DOTWEAVER_PATH is defined and
// skip where no context is found. Runs go through Fxhost, whose env argument passes NAME=VALUE
// settings, used here to point the tool at a missing or failing ffmpeg or ffprobe. Several tests
// feed one run's output into the next, such as a video or a saved preset, and compare the results.
ProcessResult Fxhost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProcess(FXHOST_PATH, args, env);
}

// Both are asked for because a video job needs ffmpeg to encode and the test reads the result back
// through a probe.
bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

// The sheet test relies on the 16x9 size: without --size its cells are reported as "16x9".
std::string WriteInput(const TempDir& dir, const std::string& name = "in.png") {
    return WriteRampPng(dir, 16, 9, 15, 25, 90, name);
}

// Standard deviation of the red, green and blue values: near 0 for a blank picture.
double Spread(const Image& img) {
    double sum = 0.0, sum2 = 0.0;
    // Counts single channel values, so a 16x9 picture has 432 of them. The cast comes first so
    // that the product is computed as size_t and not as int.
    const size_t n = static_cast<size_t>(img.Width()) * img.Height() * 3;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                // Only channels 0 to 2 are read, so alpha has no part in the result. The three are
                // pooled into one mean: a flat grey gives 0, but a flat red of 255, 0, 0 gives
                // about 120.
                const double v = img.Pixel(x, y)[c];
                sum += v;
                sum2 += v * v;
            }
    const double mean = sum / n;
    // Mean of the squares less the square of the mean: with half the values 0 and half 200 that is
    // 20000 - 10000, so the result is 100. Rounding can push the difference slightly below 0 for a
    // flat picture, and max keeps the root from giving NaN. An empty picture also ends up as 0,
    // because max returns its first argument when the second is NaN.
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

// One command line that must fail, with the exit code and a part of the message that must explain
// it.
struct ErrorCase {
    const char* what;
    std::vector<std::string> args;  // "{in}", "{dir}" and "{plugin}" are replaced
    // It is 2 in most rows, and 1 where the folder, picture or library that was named is there but
    // cannot be used.
    int exitCode;
    // Looked for in standard error alone, unlike the tables that join both streams.
    const char* message;
    const char* textFile = nullptr;  // a file of plain text the case needs in {dir} (a bad picture or library)
};

std::vector<std::string> Expand(const std::vector<std::string>& args, const TempDir& dir, const std::string& input,
                                const std::string& plugin) {
    std::vector<std::string> out;
    for (std::string a : args) {
        // The keys are tried in this order and each is replaced once, at its first place in the
        // argument. Arguments without a key pass through unchanged.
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
    // A row whose check moved to after the loading of the plugin would fail with the message about
    // plugMain instead of its own. The --retime rows separate two limits: 1001 is refused as a
    // factor, while 50 is a possible factor but is refused for its result, 1500 fps, which is 50
    // times 30.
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
        {"no command", {}, 2, "error"},
        {"unknown command", {"rendr", "x.so"}, 2, "unknown command 'rendr'"},
        {"no --in", {"render", "{plugin}", "--out", "{dir}/o.png"}, 2, "--in"},
        {"missing plugin", {"render", "{dir}/missing.so", "--in", "{in}", "--out", "{dir}/o.png"}, 2, "plugin file not found: "},
        {"info on a missing plugin", {"info", "/nonexistent/plugin.so"}, 2, "/nonexistent/plugin.so"},
        {"missing picture", {"render", "{plugin}", "--in", "{dir}/missing.png", "--out", "{dir}/o.png"}, 2, "input image not found"},
        {"unreadable picture", {"render", "{plugin}", "--in", "{dir}/bad.png", "--out", "{dir}/o.png"}, 1, "bad.png", "bad.png"},
        {"output folder missing", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/nowhere/o.png"}, 2, "does not exist"},
        {"not a library", {"render", "{dir}/text.so", "--in", "{in}", "--out", "{dir}/o.png"}, 1, "not a loadable library", "text.so"},
        {"no plugMain", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png"}, 1, "plugMain"},
        {"time out of range", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--time", "1e308"}, 2, "--time"},
        {"bpm out of range", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--bpm", "1e300"}, 2, "--bpm"},
        {"hex fps", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--fps", "0x10"}, 2, "not a decimal number"},
        {"hex frames", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--frames", "0x10"}, 2, "not a decimal number"},
        {"hex sheet time", {"sheet", "{plugin}", "--in", "{in}", "--out", "{dir}/s.png", "--time", "0x1p3"}, 2, "not a decimal number"},
        {"retime and fps", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--fps", "5", "--retime", "5"}, 2, "not both"},
        {"retime zero", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--retime", "0"}, 2, "--retime"},
        {"fps far too low", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--fps", "1e-300"}, 2, "from 1/1001"},
        {"fps below 1/1001", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--fps", "0.0005"}, 2, "from 1/1001"},
        // --retime is a speed factor: a frame rate typed in its place is refused as such.
        {"retime far too low", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--retime", "1e-9"}, 2, "speed factor"},
        {"retime too high", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--retime", "1001"}, 2, "speed factor"},
        {"retime past the rates", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.mp4", "--retime", "50"}, 2, "at 1500 fps"},
        {"picture as the plugin", {"render", "{in}", "--out", "{dir}/o.png"}, 2, "was taken as the plugin"},
        {"-y and -n", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "-y", "-n"}, 2, "contradict"},
        {"preset is a device", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--preset", "/dev/zero"}, 2, "not a regular file"},
        {"save-preset onto a device", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--save-preset", "/dev/full", "-y"}, 2, "not a regular file"},
        {"save-preset over a file", {"render", "{plugin}", "--in", "{in}", "--out", "{dir}/o.png", "--save-preset", "{in}"}, 2, "use -y"},
    };
    for (const ErrorCase& c : cases) {
        // A new folder for each row, so that a file left by one case cannot hide in the listing of
        // another.
        TempDir dir;
        const std::string input = WriteInput(dir);
        // The folder may hold the input and, where the row asks for one, the text file. Anything
        // else is an output or a temporary file that a refused job should not have made.
        std::vector<std::string> expected = {"in.png"};
        if (c.textFile) {
            WriteTextFile(dir.File(c.textFile), "plain text");
            expected.push_back(c.textFile);
        }
        // The plugin is the library without plugMain; a row reaches it only if it uses {plugin}.
        const ProcessResult r = Fxhost(Expand(c.args, dir, input, NOENTRY_LIBRARY_PATH));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
        std::vector<std::string> names = dir.List();
        std::sort(names.begin(), names.end());
        // Both lists are sorted so that the comparison does not depend on the order in which the
        // folder is listed.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what << ": something was written";
    }
}

// --preset reads regular files only and up to a stated size: a FIFO without a writer or an
// endless file cannot hold the job.
TEST(HostFxhostJobs, APresetThatIsNoSmallRegularFileIsRefusedUnread) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    // Opening a FIFO for reading blocks until a writer appears, and there is none, so the tool has
    // to look at the type of the file before it opens it. Otherwise this run would not end.
    ASSERT_EQ(mkfifo(dir.File("pipe.json").c_str(), 0600), 0);
    // 1024 * 1024 + 1 is 1048577 bytes, one more than the 1048576 the message allows, so the limit
    // is tested right at its edge.
    WriteTextFile(dir.File("huge.json"), std::string(1024 * 1024 + 1, ' '));
    const struct {
        const char* preset;
        const char* message;
    } cases[] = {{"pipe.json", "not a regular file"}, {"huge.json", "at most 1048576"}};
    for (const auto& c : cases) {
        const ProcessResult r = Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", input, "--out", dir.File("o.png"),
                                        "--preset", dir.File(c.preset)});
        EXPECT_EQ(r.exitCode, 2) << c.preset << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.preset << ": " << r.err;
        EXPECT_FALSE(PathExists(dir.File("o.png")));
    }
}

TEST(HostFxhostJobs, HelpDocumentsTheDemoScenesAndOutputs) {
    const ProcessResult r = Fxhost({"render", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Only the presence of each piece of text is asked, so the help can be reworded freely, but
    // dropping one of these options or formats from it fails.
    for (const char* text : {"demo:figure", "demo:still", "%04d.png", ".mp4", "prores4444", "--preset", "--quiet"})
        EXPECT_TRUE(Contains(r.out, text)) << text;
    const ProcessResult sheet = Fxhost({"sheet", "--help"});
    EXPECT_EQ(sheet.exitCode, 0);
    for (const char* text : {"--rows", "--cols", "demo:still"}) EXPECT_TRUE(Contains(sheet.out, text)) << text;
    EXPECT_TRUE(Contains(Fxhost({"--help"}).out, "sheet"));
}

TEST(HostFxhostJobs, MissingOrFailingFfprobeIsExplained) {
    TempDir dir;
    // The file has to exist, or the job would be refused earlier with "input file not found" and
    // code 2. Its content is plain text, which does not matter because neither run gets to a
    // working probe.
    WriteTextFile(dir.File("clip.mp4"), "not really a video");
    const std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", dir.File("clip.mp4"), "--out",
                                           dir.File("o.png")};
    // The variable names the program to use. The message must name that same path and also say how
    // to install the real one.
    const ProcessResult missing = Fxhost(args, {"FXHOST_FFPROBE=/nonexistent/ffprobe"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "/nonexistent/ffprobe not found")) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "apt-get install ffmpeg")) << missing.err;

    // The script fails with a line on standard error, and that line must reach the user: without
    // it there would be no reason given for the failure.
    WriteTextFile(dir.File("fake-ffprobe"), "#!/bin/sh\necho 'fake probe: simulated failure' >&2\nexit 1\n");
    // Without the execute bit the script could not be started, and this would test a program that
    // cannot run and not one that runs and fails.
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
    // The names contain spaces and are also used in the output's file name, so both the value
    // after "Mode=" and the path must come through as single arguments.
    for (const char* mode : {"Hex Color", "Line Screen", "Crackle"}) {
        const std::string out = dir.File(std::string("still ") + mode + ".png");
        const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "192x108", "--out",
                                        out, "--set", std::string("Mode=") + mode});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The whole path is compared, so the summary has to name the file just as it was given.
        EXPECT_TRUE(Contains(r.out, "wrote " + out)) << r.out;
        EXPECT_TRUE(Contains(r.out, "1 frame in")) << r.out;
        Image img;
        std::string error;
        ASSERT_TRUE(Image::ReadPng(out, &img, &error)) << error;
        EXPECT_EQ(img.Width(), 192);
        EXPECT_EQ(img.Height(), 108);
        // An evenly grey, black or white picture would give 0, so this tells a drawn look from a
        // blank frame without fixing a single pixel.
        EXPECT_GT(Spread(img), 20.0) << mode;
    }
}

TEST(HostGLFxhostJobs, DemoFigureRendersToAVideoAndASequence) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    // The spaces, semicolon and quotes would break the path if it were ever put into a shell
    // command or split on blanks on its way to the encoder.
    const std::string video = dir.File("figure; \"take 1\".mp4");
    const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", "demo:figure", "--size", "96x54", "--frames",
                                    "8", "--fps", "24", "--out", video, "--set", "Motion_Mode=Motion"});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "8 frames")) << r.out;
    // The video is the only file put in this folder, so a count of one means that no temporary
    // file stayed.
    EXPECT_EQ(dir.List().size(), 1u) << "temporary files left behind";
    // Standard error is not a terminal here, so there is no progress bar.
    EXPECT_FALSE(Contains(r.err, "fps")) << r.err;

    VideoProbe probe;
    std::string error;
    // Reads the file back and does not rely on the summary: size, frame count and rate must be in
    // the video as asked for on the command line.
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
    // The keyframes stand at frames 0 and 3, so the range is frames 0 to 3, four files in all.
    WriteTextFile(dir.File("sweep.json"),
                  R"({"values": {"Mode": "Line Screen"}, "keyframes": [{"frame": 0, "Size": 5}, {"frame": 3, "Size": 30}]})");
    const ProcessResult r = Fxhost(
        {"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("s%d.png"), "--preset", dir.File("sweep.json")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without --frames a still input runs up to the last keyframe.
    EXPECT_TRUE(Contains(r.out, "(4 files)")) << r.out;

    // A wrong name is tried in each place where one can stand: among the values, inside a keyframe
    // and at the top level of the preset. The message must quote the name so that the user can
    // find it.
    const struct {
        const char* json;
        const char* message;
    } bad[] = {{R"({"values": {"Sizee": 5}})", "unknown parameter 'Sizee'"},
               {R"({"keyframes": [{"frame": 0, "Mdoe": 1}]})", "unknown parameter 'Mdoe'"},
               {R"({"values": {}, "extra": 1})", "unknown key 'extra'"}};
    for (const auto& b : bad) {
        // The same file is rewritten for each case, which works because none of the runs may leave
        // bad.png behind.
        WriteTextFile(dir.File("bad.json"), b.json);
        const ProcessResult e =
            Fxhost({"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--preset", dir.File("bad.json")});
        EXPECT_EQ(e.exitCode, 2) << e.err;
        EXPECT_TRUE(Contains(e.err, b.message)) << e.err;
        EXPECT_FALSE(PathExists(dir.File("bad.png")));
    }
    // A preset that is not there is refused like a bad one, with code 2, but with a message of its
    // own.
    const ProcessResult missing =
        Fxhost({"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--preset", dir.File("no.json")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(Contains(missing.err, "preset file not found")) << missing.err;
}

// --save-preset takes display names as --set does, also from a shipped preset, and the preset it
// writes renders the same picture byte for byte. An existing preset is replaced only with -y.
TEST(HostGLFxhostJobs, SavedPresetsTakeDisplayNamesAndRenderTheSamePicture) {
    TempDir dir;
    const std::vector<std::string> base = {"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "64x36",
                                           "--frames", "3", "-q"};
    // Copies base for each call, so that the arguments of one run do not pile up in the next.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return Fxhost(args);
    };
    // "line-to-crackle" is given without a path, so it must be found among the shipped presets.
    // The saved file then has to hold that preset together with both --set values.
    const ProcessResult saved = run({"--preset", "line-to-crackle", "--set", "Volume 3D=0.37", "--set",
                                     "Mask Source=Luma Key", "--save-preset", dir.File("mine.json"), "--out",
                                     dir.File("a.png")});
    if (NoGL(saved)) FX_SKIP_WITHOUT_GL(saved.err);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // No --set here: whatever made the first picture must come from the saved file alone. A
    // parameter lost or rounded on saving would show in the comparison below.
    const ProcessResult again = run({"--preset", dir.File("mine.json"), "--out", dir.File("b.png")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    Image a, b;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("a.png"), &a, &error)) << error;
    ASSERT_TRUE(Image::ReadPng(dir.File("b.png"), &b, &error)) << error;
    // Must hold before the next check, because std::equal with three iterators reads as many bytes
    // from the second picture as the first one has.
    ASSERT_EQ(a.ByteSize(), b.ByteSize());
    EXPECT_TRUE(std::equal(a.Data(), a.Data() + a.ByteSize(), b.Data())) << "the saved preset renders differently";

    WriteTextFile(dir.File("keep.json"), "{}");
    // Without -y the existing preset stops the whole job, so the picture must not be written
    // either, although its own name is free.
    const ProcessResult kept = run({"--set", "Size=10", "--save-preset", dir.File("keep.json"), "--out", dir.File("c.png")});
    EXPECT_EQ(kept.exitCode, 2) << kept.err;
    EXPECT_FALSE(PathExists(dir.File("c.png")));
    // The same command with -y goes through, which shows that the existing file was the only
    // reason for the refusal above.
    const ProcessResult replaced =
        run({"--set", "Size=10", "--save-preset", dir.File("keep.json"), "--out", dir.File("c.png"), "-y"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    const ProcessResult hex = run({"--set", "Size=0x10", "--out", dir.File("d.png")});
    EXPECT_EQ(hex.exitCode, 2) << hex.err;
    EXPECT_FALSE(PathExists(dir.File("d.png")));
    // Linux does not let ordinary files be created in /proc, even by root, so this fails for
    // whichever user runs the tests. The picture could have been written, and its absence shows
    // that the job does not leave half of its results.
    const ProcessResult unwritable =
        run({"--set", "Size=10", "--save-preset", "/proc/fxhost-preset.json", "--out", dir.File("e.png")});
    EXPECT_EQ(unwritable.exitCode, 1) << unwritable.err;
    EXPECT_TRUE(Contains(unwritable.err, "--save-preset: cannot write")) << unwritable.err;
    EXPECT_FALSE(PathExists(dir.File("e.png")));
}

TEST(HostGLFxhostJobs, MissingOrFailingFfmpegLeavesNoOutput) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    // The script ends at once without reading its input, so the tool meets an encoder that dies
    // while frames are still due to it.
    WriteTextFile(dir.File("fake-ffmpeg"), "#!/bin/sh\necho 'fake encoder: out of tape' >&2\nexit 1\n");
    chmod(dir.File("fake-ffmpeg").c_str(), 0755);
    const struct {
        // A std::string and not a const char*, because the second row's value is put together from
        // the folder's path at run time.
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
        // Only the two files the test wrote itself may remain, which rules out both o.mp4 and a
        // temporary file under another name.
        EXPECT_EQ(names, (std::vector<std::string>{"fake-ffmpeg", "in.png"})) << c.env;
    }
}

TEST(HostGLFxhostJobs, SheetLaysOutTheDefaultAndChosenGrids) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    // Neither --rows nor --cols is given, so the layout reported below is the tool's default.
    const ProcessResult r =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", "demo:still", "--size", "64x36", "--out", dir.File("sheet.png")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Mode's three looks down, four sizes across.
    EXPECT_TRUE(Contains(r.out, "3 x 4 cells of 64x36")) << r.out;
    Image sheet;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("sheet.png"), &sheet, &error)) << error;
    // Four cells of 64 and three of 36 take 256x108 by themselves; the sheet must be larger than
    // that in both directions, so the cells do not fill it completely.
    EXPECT_GT(sheet.Width(), 4 * 64);
    EXPECT_GT(sheet.Height(), 3 * 36);

    // Two values of Volume 3D down and Mode without values, which stands for its three looks,
    // across: 2 x 3 cells. The size of a cell is that of the input, as there is no --size.
    const ProcessResult chosen = Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("chosen.png"),
                                         "--rows", "Volume 3D=0,1", "--cols", "Mode", "--set", "Size=20"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_TRUE(Contains(chosen.out, "2 x 3 cells of 16x9")) << chosen.out;
    // One parameter varied: five cells wrap into a grid three wide rather than one long column.
    const ProcessResult wrapped = Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("wrapped.png"),
                                          "--rows", "Size=5,10,15,20,25", "--cols", "Mode=Crackle"});
    // Five cells in rows of three need two rows, with one place left empty, hence "2 x 3" below.
    ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err;
    EXPECT_TRUE(Contains(wrapped.out, "2 x 3 cells of 16x9")) << wrapped.out;

    const ProcessResult bad =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--rows", "Nope"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.err, "--rows: unknown parameter 'Nope'")) << bad.err;
    // One parameter cannot vary along both sides of the grid. This run and the one before share
    // the name bad.png, so a single check at the end covers both.
    const ProcessResult same =
        Fxhost({"sheet", DOTWEAVER_PATH, "--in", input, "--out", dir.File("bad.png"), "--rows", "Mode", "--cols", "Mode"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_FALSE(PathExists(dir.File("bad.png")));
}

#endif
