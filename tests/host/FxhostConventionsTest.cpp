// fxhost where it meets what ffmpeg users expect: messages that follow --ffmpeg-args, --retime
// as a speed factor, ranges past the end named by the option given, sequence folders, preset
// names in any case, --size with a side left to the aspect, sheet ranges, and info's texts.
#include "hostkit/ChildProcess.h"
#include "hostkit/VideoProbe.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the fxhost executable as a subprocess on real jobs and checks the exit code, the text it
// prints and the files it leaves. The cases are mostly rows of a local table: a loop puts the
// test's temporary folder in place of {dir}, runs the command and looks for a phrase in standard
// output and standard error joined. Input clips and pictures are made by ffmpeg's generated test
// sources or come from the tool's own demo scenes. The loops ask NoGL before comparing anything,
// because without a GL context a render fails for a reason the rows are not about.
bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

// A 6 s clip of 64x36 at 10 fps with sound.
std::string MakeClip(const TempDir& dir) {
    // The returned path lies inside the caller's temporary folder, so the clip lives as long as
    // dir does.
    const std::string clip = dir.File("clip.mp4");
    std::string out, err, error;
    // Ten frames a second for 6 s make 60 frames, and the rows of the first test count on that:
    // --start 4 leaves 2 s, which is 20 frames, while --at 10 and --start 7 lie past the end. The
    // 64x36 picture is 16:9, so a width of 32 gives a height of 18 and a height of 9 gives a width
    // of 16. The sine track is there for the rows about audio codecs and -an.
    const int code = ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                        "testsrc=s=64x36:r=10:d=6", "-f", "lavfi", "-i", "sine=d=6", "-c:v", "libx264",
                                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip},
                                       &out, &err, &error);
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it cannot stand
    // in a function that returns a string. The caller gets the path even when ffmpeg failed.
    EXPECT_EQ(code, 0) << error << err;
    return clip;
}

}  // namespace

// Each row pairs an option with the phrase that must describe its real effect, so a message that
// merely repeats the default (the input's size, "to aac") fails.
TEST(HostGLFxhostConventions, MessagesSayWhatReallyHappens) {
    // Has to come before MakeClip, which would record a failure rather than a skip when ffmpeg is
    // absent.
    if (!ChildProcess::Available(FfmpegProgram()) || !ChildProcess::Available(FfprobeProgram()))
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = MakeClip(dir);
    // The rows share one folder and run without -y, so a name written by one row cannot be the
    // output of a later one; pre.png appears twice only because both of its jobs are refused.
    // Numbers to check by: --retime 30 turns 10 fps into 300 and is accepted with a remark,
    // whereas 600 is refused; --start 30f with source numbering writes 0030.png and 0031.png.
    const struct {
        const char* what;
        std::vector<std::string> args;  // after render PLUGIN --in CLIP -q
        // Among these rows a refused job ends with 2 and a job that ran ends with 0, even if it
        // printed a remark.
        int exitCode;
        const char* says;     // in the summary or the messages
        const char* saysNot;  // nullptr: nothing to rule out
        const char* writes;   // a file the job leaves, relative to the folder; nullptr: none checked
    } cases[] = {
        {"a scale in --ffmpeg-args", {"--out", "{dir}/scaled.mkv", "--ffmpeg-args", "-vf scale=32:18"}, 0, "(32x18,", "(64x36,", "scaled.mkv"},
        {"an audio codec in --ffmpeg-args", {"--out", "{dir}/opus.mkv", "--ffmpeg-args", "-c:a libopus"}, 0,
         "re-encoded to libopus", "to aac", "opus.mkv"},
        {"-an in --ffmpeg-args", {"--out", "{dir}/mute.mkv", "--ffmpeg-args", "-an"}, 0, "left out (-an", "re-encoded", "mute.mkv"},
        {"--retime 2", {"--out", "{dir}/fast.mp4", "--retime", "2"}, 0, "2 times as fast", nullptr, "fast.mp4"},
        {"--retime as a frame rate", {"--out", "{dir}/rate.mp4", "--retime", "600"}, 2, "speed factor", nullptr, nullptr},
        {"--retime to many fps", {"--out", "{dir}/many.mp4", "--retime", "30"}, 0, "more than most players show", nullptr, "many.mp4"},
        {"--at past the end", {"--out", "{dir}/late.png", "--at", "10"}, 2, "--at 10 is past the end of the input", "--start", nullptr},
        {"--start past the end", {"--out", "{dir}/late.mp4", "--start", "7"}, 2, "--start 7 is past the end", nullptr, nullptr},
        {"--duration past the end", {"--out", "{dir}/short.mp4", "--start", "4", "--duration", "10"}, 0,
         "20 frames (2.0 s) are rendered", nullptr, "short.mp4"},
        {"a sequence into a new folder", {"--out", "{dir}/new/deeper/%04d.png", "--frames", "2"}, 0, "made the folder", nullptr,
         "new/deeper/0001.png"},
        {"--start-number numbers the output", {"--out", "{dir}/n/%04d.png", "--frames", "2", "--start-number", "100"}, 0,
         "from 0100.png", nullptr, "n/0101.png"},
        {"numbered by source frame", {"--out", "{dir}/s/%04d.png", "--start", "30f", "--frames", "2", "--out-start-number", "source"}, 0,
         "from 0030.png", nullptr, "s/0031.png"},
        {"--out-start-number for a video", {"--out", "{dir}/v.mp4", "--out-start-number", "5"}, 2, "numbers an output sequence", nullptr, nullptr},
        {"a preset name in capitals", {"--out", "{dir}/news.png", "--preset", "NEWSPRINT"}, 0, "wrote", nullptr, "news.png"},
        {"--size W:-1", {"--out", "{dir}/w.png", "--size", "32:-1"}, 0, "(32x18,", "stretches", "w.png"},
        {"--size -2xH", {"--out", "{dir}/h.png", "--size", "-2x9"}, 0, "(16x9,", "stretches", "h.png"},
        {"--size of another aspect", {"--out", "{dir}/sq.png", "--size", "32x32"}, 0, "stretches the 64x36 input", nullptr, "sq.png"},
        {"--size with both sides left", {"--out", "{dir}/no.png", "--size", "-1:-1"}, 2, "one side -1", nullptr, nullptr},
        {"a negative --preroll", {"--out", "{dir}/pre.png", "--at", "2", "--preroll=-1"}, 2, "bad --preroll", nullptr, nullptr},
        {"a --preroll of words", {"--out", "{dir}/pre.png", "--at", "2", "--preroll", "soon"}, 2, "bad --preroll", nullptr, nullptr},
        {"--preroll 0", {"--out", "{dir}/cold.png", "--at", "2", "--preroll", "0"}, 0, "wrote", "warm up", "cold.png"},
    };
    for (const auto& c : cases) {
        // The phrases are expected although -q is given, so the summary and the remarks must not
        // be silenced by it.
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", clip, "-q"};
        // Taken by value because the table is const and the placeholder is replaced in the copy.
        for (std::string a : c.args) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; 5 is the length of "{dir}". For example "{dir}/w.png" becomes the folder's
            // path followed by "/w.png".
            if (a.rfind("{dir}", 0) == 0) a = dir.Path() + a.substr(5);
            args.push_back(a);
        }
        const ProcessResult r = RunProcess(FXHOST_PATH, args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        // Joined so that a row need not say which stream carries its phrase, and so that saysNot
        // rules the phrase out of both.
        const std::string all = r.out + r.err;
        EXPECT_TRUE(Contains(all, c.says)) << c.what << ": " << all;
        // This catches a summary that says two things at once: with scale=32:18 the text must hold
        // "(32x18," and must not also hold "(64x36,".
        if (c.saysNot) {
            EXPECT_FALSE(Contains(all, c.saysNot)) << c.what << ": " << all;
        }
        // The rows that number from 100 or from the source frame name their second file here
        // (0101, 0031), which shows that the counter went on from the first number the message
        // gives.
        if (c.writes) {
            EXPECT_TRUE(PathExists(dir.File(c.writes))) << c.what;
        }
    }
    // With a sequence as the input, --start-number keeps picking its first file.
    {
        std::string out, err, error;
        // At 10 fps, 0.3 s gives three pictures, and numbering from 7 names them j07.jpg, j08.jpg
        // and j09.jpg.
        ASSERT_EQ(ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                     "testsrc=s=32x18:r=10:d=0.3", "-start_number", "7", dir.File("j%02d.jpg")},
                                    &out, &err, &error),
                  0)
            << error << err;
        // Starting at 8 leaves j08 and j09, hence "2 frames" below. If the option numbered only
        // the output, the count would not come down to two.
        const ProcessResult r = RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", dir.File("j%02d.jpg"), "-q",
                                                         "--start-number", "8", "--out", dir.File("seq.mp4")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "2 frames")) << r.out << r.err;
    }
    // BMP, as listed among the inputs.
    {
        std::string out, err, error;
        ASSERT_EQ(ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                     "testsrc=s=32x18", "-frames:v", "1", dir.File("in.bmp")},
                                    &out, &err, &error),
                  0)
            << error << err;
        // No --size is given, so the 32x18 expected in the summary has to come from the picture
        // itself.
        const ProcessResult r =
            RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", dir.File("in.bmp"), "-q", "--out", dir.File("bmp.png")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "(32x18,")) << r.out << r.err;
    }
    // Refused jobs write nothing.
    for (const char* name : {"rate.mp4", "late.png", "late.mp4", "v.mp4", "no.png", "pre.png"})
        EXPECT_FALSE(PathExists(dir.File(name))) << name;
}

// Two ranges numbered by source frame write one sequence; a range leaves the other's frames alone.
TEST(HostGLFxhostConventions, RangesNumberedBySourceFrameShareAFolder) {
    TempDir dir;
    const std::string pattern = dir.File("frames/%03d.png");
    // The later range is rendered first, so the second run finds 004 to 007 right behind its own
    // 000 to 003. No -y is passed: with source numbering those neighbours must count neither as
    // files in the way nor as the tail of an older sequence.
    for (const char* start : {"4f", "0f"}) {
        const ProcessResult r = RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", "demo:still", "-q", "--size",
                                                         "32x18", "--start", start, "--frames", "4", "--out", pattern,
                                                         "--out-start-number", "source"});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        // Fatal, because the count of files below means nothing unless both ranges were written.
        ASSERT_EQ(r.exitCode, 0) << start << ": " << r.err;
    }
    // Start 4f with four frames gives 004 to 007, and 0f gives 000 to 003: eight names without a
    // gap.
    for (int n = 0; n < 8; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "frames/%03d.png", n);
        EXPECT_TRUE(PathExists(dir.File(name))) << name;
    }
    // Without -y the same range again is refused, as any existing output.
    const ProcessResult again = RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", "demo:still", "-q", "--size",
                                                         "32x18", "--start", "4f", "--frames", "4", "--out", pattern,
                                                         "--out-start-number", "source"});
    // Only a failure is asked for, so the test does not tie down which error code the refusal
    // uses.
    EXPECT_NE(again.exitCode, 0) << again.err;
}

// Covers both ways of giving sheet a point in the input, the refusal of the two together, and
// phrases that help and info must keep.
TEST(HostGLFxhostConventions, SheetTakesARangeAndToolsSayWhatTheyTake) {
    TempDir dir;
    // Here args is the whole command line, since the rows run different commands and have no
    // common start to add.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"sheet --at", {"sheet", DOTWEAVER_PATH, "--in", "demo:figure", "--at", "2", "--size", "32x18", "--rows", "Mode", "--cols", "Size=10,20", "--out", "{dir}/at.png"}, 0, "wrote"},
        {"sheet --start", {"sheet", DOTWEAVER_PATH, "--in", "demo:figure", "--start", "30f", "--frames", "2", "--size", "32x18", "--rows", "Mode", "--cols", "Size=10,20", "--out", "{dir}/st.png"}, 0, "wrote"},
        {"sheet --start and --at", {"sheet", DOTWEAVER_PATH, "--in", "demo:figure", "--start", "1", "--at", "2", "--out", "{dir}/both.png"}, 2, "not both"},
        {"BMP among the inputs", {"help", "render"}, 0, "BMP"},
        {"--retime as a factor in the help", {"help", "render"}, 0, "Speed factor"},
        {"--preroll in the help", {"help", "render"}, 0, "--preroll"},
        {"info's texts", {"info", DOTWEAVER_PATH}, 0, "Description:     Redraws video as print"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (std::string a : c.args) args.push_back(a.rfind("{dir}", 0) == 0 ? dir.Path() + a.substr(5) : a);
        const ProcessResult r = RunProcess(FXHOST_PATH, args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.says)) << c.what << ": " << r.out << r.err;
    }
    // One accepted sheet must really be on disk, and the one refused for giving both --start and
    // --at must not be.
    EXPECT_TRUE(PathExists(dir.File("at.png")));
    EXPECT_FALSE(PathExists(dir.File("both.png")));
}
