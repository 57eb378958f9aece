// Frame sources and sinks, the child-process layer under them, and the progress line.
#include "hostkit/ChildProcess.h"
#include "hostkit/Progress.h"
#include "hostkit/ResampledSource.h"
#include "hostkit/VideoIO.h"
#include "hostkit/VideoProbe.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Both programs are asked for because encoding, probing and reading back a clip use them together.
// Tests that call this skip instead of failing when either is missing, so the rest of the suite
// still runs on a machine without them.
bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

// A premultiplied frame whose colour encodes its number, with a transparent left quarter.
Image NumberedFrame(int w, int h, int number) {
    // The loop leaves the left quarter unwritten, so the frame relies on a new Image being
    // zero-filled. The tests below expect alpha 0 there.
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            // Integer division sets the edge: width 33 leaves columns 0 to 7 transparent, width 8
            // leaves columns 0 and 1.
            if (x < w / 4) continue;
            // The number survives only while 40 * number fits a byte, so up to 6 (240); 7 would
            // wrap to 24. The tests go no higher than 5. Alpha is 255 wherever colour is written,
            // so the premultiplied values equal the plain ones.
            p[0] = static_cast<std::uint8_t>(40 * number);
            p[1] = static_cast<std::uint8_t>(x * 255 / w);
            p[2] = 200;
            p[3] = 255;
        }
    return img;
}

// Next returns false both at the end and on failure, so the error text is what tells them apart:
// it must still be empty when the loop stops. Don't pass an endless source, since the loop would
// never finish.
std::vector<Image> ReadAll(FrameSource& source) {
    std::vector<Image> frames;
    Image frame;
    std::string error;
    while (source.Next(&frame, &error)) frames.push_back(frame);
    EXPECT_EQ(error, "");
    return frames;
}

}  // namespace

// The width is a minimum, not a limit: 1234567 under %06d keeps its seven digits. A doubled
// percent sign yields one literal percent sign and doesn't count as the counter.
TEST(HostFramePattern, ParsesCountersAndFormatsNumbers) {
    const struct {
        const char* pattern;
        std::int64_t number;
        const char* expected;
    } cases[] = {
        {"frames/%04d.png", 7, "frames/0007.png"},
        {"%d.png", 12, "12.png"},
        {"a b/shot %03d done.png", 5, "a b/shot 005 done.png"},
        {"100%%_%02d.png", 3, "100%_03.png"},
        {"/tmp/x/%06d.png", 1234567, "/tmp/x/1234567.png"},
    };
    for (const auto& c : cases) {
        FramePattern p;
        std::string error;
        ASSERT_TRUE(FramePattern::Parse(c.pattern, &p, &error)) << c.pattern << ": " << error;
        EXPECT_EQ(p.At(c.number), c.expected);
    }
}

// A name needs exactly one counter, in the file name and not in a folder. The fragments are
// matched anywhere in the message, so its wording may grow around them, but each kind of mistake
// must keep its own explanation.
TEST(HostFramePattern, RejectsWhatItCannotNumber) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"frames/%s.png", "only %d or %0Nd"},
        {"%d_%d.png", "more than one counter"},
        {"%%.png", "no %d counter"},
        {"dir%d/x.png", "not the folder"},
        {"%x.png", "only %d"},
        {"%099d.png", "at most 12"},
        {"%", "only %d"},
    };
    for (const auto& c : cases) {
        FramePattern p;
        std::string error;
        EXPECT_FALSE(FramePattern::Parse(c.pattern, &p, &error)) << c.pattern;
        EXPECT_TRUE(Contains(error, c.expected)) << c.pattern << " gave: " << error;
    }
}

TEST(HostVideoIO, OutputKindsCodecsAndExtensions) {
    EXPECT_EQ(ClassifyOutput("a.png"), OutputKind::Picture);
    EXPECT_EQ(ClassifyOutput("dir/A.PNG"), OutputKind::Picture);
    EXPECT_EQ(ClassifyOutput("a.tif"), OutputKind::Picture);
    // The counter makes a sequence out of what would otherwise be a single picture; the extension
    // alone can't tell the two apart.
    EXPECT_EQ(ClassifyOutput("f/%04d.png"), OutputKind::PictureSequence);
    EXPECT_EQ(ClassifyOutput("f/%04d.tiff"), OutputKind::PictureSequence);
    EXPECT_EQ(ClassifyOutput("clip.mp4"), OutputKind::Video);
    // The result is in lower case, so callers can compare it directly. Only the last path
    // component counts: the dot in "x.y/noext" belongs to the folder, and a leading dot, as in
    // ".hidden", starts a name and not an extension.
    EXPECT_EQ(FileExtension("x/y.z/clip.MOV"), ".mov");
    EXPECT_EQ(FileExtension("x.y/noext"), "");
    EXPECT_EQ(FileExtension(".hidden"), "");
    VideoCodec codec;
    std::string error;
    // Each name goes to a codec and back, so the parser and the name function must agree on
    // spelling. The rejection message checked below lists the same ten names in the same order; a
    // new codec has to be added in both places.
    for (const char* name : {"h264", "h265", "hap", "hap-alpha", "hap-q", "dnxhr", "prores", "prores4444", "vp9", "png"}) {
        ASSERT_TRUE(ParseVideoCodec(name, &codec, &error)) << name;
        EXPECT_EQ(VideoCodecName(codec), name);
    }
    EXPECT_FALSE(VideoCodecHasAlpha(VideoCodec::H264));
    EXPECT_TRUE(VideoCodecHasAlpha(VideoCodec::ProRes4444));
    EXPECT_FALSE(ParseVideoCodec("theora", &codec, &error));
    EXPECT_TRUE(Contains(error, "h264, h265, hap, hap-alpha, hap-q, dnxhr, prores, prores4444, vp9, png")) << error;
}

TEST(HostChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // A shell would split, unquote or run the part after the semicolon.
    const std::string tricky = "a b; echo pwned 'q' \"dq\" $HOME `id` *";
    std::string out, errText, error;
    // printf reuses its format until the arguments run out, so each argument is printed followed
    // by a bar. Had the tricky string been split, extra bars would show where.
    ASSERT_EQ(ChildProcess::Run({"printf", "%s|", tricky, "two"}, &out, &errText, &error), 0) << error;
    EXPECT_EQ(out, tricky + "|two|");
}

TEST(HostChildProcess, ReportsMissingProgramsExitCodesAndStandardError) {
    std::string out, errText, error;
    // A program that can't be started gives -1, which keeps it apart from the exit codes of
    // programs that ran, such as the 3 below.
    EXPECT_EQ(ChildProcess::Run({"fxhost-no-such-program"}, &out, &errText, &error), -1);
    EXPECT_TRUE(Contains(error, "fxhost-no-such-program not found")) << error;
    EXPECT_FALSE(ChildProcess::Available("fxhost-no-such-program"));
    EXPECT_TRUE(ChildProcess::Available("sh"));

    error.clear();
    EXPECT_EQ(ChildProcess::Run({"sh", "-c", "echo first >&2; echo second >&2; exit 3"}, &out, &errText, &error), 3);
    // The line break after the last line is dropped, while the one between lines is kept.
    EXPECT_EQ(errText, "first\nsecond");

    ChildProcess child;
    ASSERT_TRUE(child.Start({"sh", "-c", "for i in 1 2 3 4 5 6 7 8; do echo line$i >&2; done; exit 1"},
                            ChildProcess::Pipe::None, &error));
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(child.ErrorTail(2), "line7\nline8");
}

TEST(HostChildProcess, WritingToAChildThatQuitIsAnErrorNotACrash) {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start({"true"}, ChildProcess::Pipe::ToChild, &error)) << error;
    // One block is 1 MiB, far more than a pipe normally buffers, so a write can't pass merely by
    // being parked in the pipe while nobody reads. The loop allows eight tries in case the child
    // hasn't quit yet at the first.
    std::vector<char> block(1 << 20, 'x');
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i) failed = !child.WriteAll(block.data(), block.size());
    EXPECT_TRUE(failed);
    // The failed write doesn't change the child's own result: it ended normally, and Wait still
    // reports that. By default a write to a closed pipe raises a signal that ends the process, so
    // reaching this line also shows that the signal was dealt with.
    EXPECT_EQ(child.Wait(), 0);
}

TEST(HostProgress, LineShowsCountRateAndTimeLeft) {
    // 30 frames in 10 seconds make 3.0 fps, and the 60 frames left at that rate take 20 seconds. A
    // third of a bar ten wide is 3.33 cells, drawn as three.
    const std::string line = Progress::Line(30, 90, 10.0, 10);
    EXPECT_TRUE(Contains(line, "[###.......]")) << line;
    EXPECT_TRUE(Contains(line, "30/90 frames")) << line;
    EXPECT_TRUE(Contains(line, "3.0 fps")) << line;
    EXPECT_TRUE(Contains(line, "0:20 left")) << line;
    // A total of -1 stands for an unknown length: the count is shown, but no time left can be
    // worked out.
    const std::string open = Progress::Line(12, -1, 4.0, 10);
    EXPECT_TRUE(Contains(open, "12 frames")) << open;
    EXPECT_FALSE(Contains(open, "left")) << open;
    // With no frame done there is no rate to divide by, so dashes replace the time.
    EXPECT_TRUE(Contains(Progress::Line(0, 5, 0.0), "-:-- left"));
    // At 1 fps the remaining 99999 frames take 99999 seconds, which is 27 hours, 46 minutes and 39
    // seconds. The hours field appears only when needed; the 20 seconds above had none.
    EXPECT_TRUE(Contains(Progress::Line(1, 100000, 1.0), "27:46:39 left"));
    // Quiet runs and single frames never draw.
    EXPECT_FALSE(Progress::ShouldShow(true, 100));
    EXPECT_FALSE(Progress::ShouldShow(false, 1));
}

TEST(HostVideoIO, DemoAndStillSourcesNeverRunOut) {
    SourceRequest request;
    request.source = "demo:figure";
    request.width = 64;
    request.height = 36;
    OpenStatus status;
    std::string error;
    auto source = OpenFrameSource(request, &status, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_TRUE(source->Info().endless);
    EXPECT_EQ(source->Info().width, 64);
    Image a, b;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(source->Next(&a, &error));
    request.source = "demo:nothing";
    // An unknown demo name is a mistake in the request itself, so its status differs from that of
    // the missing files below.
    EXPECT_FALSE(OpenFrameSource(request, &status, &error));
    EXPECT_EQ(status, OpenStatus::BadRequest);
    request.source = "/nonexistent/in.png";
    EXPECT_FALSE(OpenFrameSource(request, &status, &error));
    EXPECT_EQ(status, OpenStatus::NotFound);
    request.source = "/nonexistent/%03d.png";
    EXPECT_FALSE(OpenFrameSource(request, &status, &error));
    EXPECT_EQ(status, OpenStatus::NotFound);
    // A sequence is looked for from number 0, and the message names that concrete file instead of
    // the pattern, so the user sees which path was tried.
    EXPECT_TRUE(Contains(error, "/nonexistent/000.png")) << error;
}

TEST(HostVideoIO, SequenceSinkAppearsOnlyWhenFinishedAndReadsBack) {
    TempDir dir;
    SinkRequest request;
    request.path = dir.File("shot %03d.png");
    request.width = 8;
    request.height = 4;
    std::string error;
    {
        // The inner block exists for its closing brace: the sink is destroyed there with a frame
        // written but no Finish, and its destructor has to remove what it stored.
        auto aborted = OpenFrameSink(request, &error);
        ASSERT_TRUE(aborted) << error;
        ASSERT_TRUE(aborted->Write(NumberedFrame(8, 4, 1), &error)) << error;
        // Dropped without Finish: nothing may stay behind.
    }
    EXPECT_TRUE(dir.List().empty());

    auto sink = OpenFrameSink(request, &error);
    ASSERT_TRUE(sink) << error;
    // Frames are numbered from 1, so their red values are 40, 80 and 120, while the files are
    // numbered from 000.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink->Write(NumberedFrame(8, 4, i + 1), &error)) << error;
    EXPECT_FALSE(PathExists(dir.File("shot 000.png")));
    ASSERT_TRUE(sink->Finish(&error)) << error;
    std::vector<std::string> names = dir.List();
    // A directory listing comes in no fixed order, so it is sorted before it is compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shot 000.png", "shot 001.png", "shot 002.png"}));

    SourceRequest in;
    in.source = request.path;
    OpenStatus status;
    auto source = OpenFrameSource(in, &status, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->Info().frameCount, 3);
    const std::vector<Image> frames = ReadAll(*source);
    ASSERT_EQ(frames.size(), 3u);
    // The third frame has number 3, so red is 40 * 3 = 120 in the opaque part. Column 0 lies in
    // the transparent quarter, which shows that alpha survives the trip through the files.
    EXPECT_EQ(frames[2].Pixel(7, 0)[0], 120);
    EXPECT_EQ(frames[2].Pixel(0, 0)[3], 0);
}

TEST(HostVideoIO, ASequenceWhoseRenameFailsHalfWayLeavesNothing) {
    TempDir dir;
    // A folder where the second file goes: its rename fails after the first one has moved.
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("shot 001.png")));
    SinkRequest request;
    request.path = dir.File("shot %03d.png");
    request.width = 8;
    request.height = 4;
    // Overwriting is allowed so that the entry already standing at the second name doesn't count
    // as a reason to refuse, and the failure comes from the rename inside Finish.
    request.overwrite = true;
    std::string error;
    auto sink = OpenFrameSink(request, &error);
    ASSERT_TRUE(sink) << error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sink->Write(NumberedFrame(8, 4, i + 1), &error)) << error;
    EXPECT_FALSE(sink->Finish(&error));
    EXPECT_TRUE(Contains(error, "nothing was written")) << error;
    // Only the folder made by the test may remain. The first picture had already reached its final
    // name, so Finish has to take it back as well as clear its temporary files.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"shot 001.png"}) << "a part of the sequence stayed";
}

TEST(HostVideoIO, VideoRoundTripsThroughFfmpegWithAwkwardNames) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    // The names carry spaces, both kinds of quote and a semicolon, which any step going through a
    // shell would mangle. The two codecs cover a lossy path without alpha and a lossless one with
    // it.
    const struct {
        const char* name;
        VideoCodec codec;
    } cases[] = {{"it's a \"clip\"; rm -rf x.mp4", VideoCodec::H264}, {"alpha clip.mov", VideoCodec::Png}};
    for (const auto& c : cases) {
        SinkRequest request;
        request.path = dir.File(c.name);
        request.codec = c.codec;
        request.width = 33;  // odd: the H.264 path pads to even sides
        request.height = 18;
        request.fps = 25.0;
        std::string error;
        auto sink = OpenFrameSink(request, &error);
        ASSERT_TRUE(sink) << error;
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(sink->Write(NumberedFrame(33, 18, i), &error)) << error;
        EXPECT_FALSE(PathExists(request.path)) << "visible before it is complete";
        ASSERT_TRUE(sink->Finish(&error)) << error;
        // The directory must hold the finished clip alone. This count also depends on the previous
        // round having deleted its own file at the end of the loop.
        ASSERT_EQ(dir.List().size(), 1u) << "temporary files left behind";

        VideoProbe probe;
        ASSERT_TRUE(ProbeVideo(request.path, &probe, &error)) << error;
        EXPECT_NEAR(probe.fps, 25.0, 1e-6);
        EXPECT_EQ(probe.frameCount, 6);

        SourceRequest in;
        in.source = request.path;
        OpenStatus status;
        auto source = OpenFrameSource(in, &status, &error);
        ASSERT_TRUE(source) << error;
        const std::vector<Image> frames = ReadAll(*source);
        ASSERT_EQ(frames.size(), 6u) << c.name;
        const Image& last = frames.back();
        if (c.codec == VideoCodec::Png) {
            EXPECT_EQ(last.Width(), 33);
            EXPECT_EQ(last.Pixel(0, 0)[3], 0) << "PNG in MOV keeps alpha";
            // The last frame has number 5, so red is 200. PNG is lossless, which is why an exact
            // match can be asked for here and only a near one for H.264.
            EXPECT_EQ(last.Pixel(32, 10)[0], 200);
        } else {
            // The width 33 is padded to 34, while the height 18 is already even and stays.
            EXPECT_EQ(last.Width(), 34);
            EXPECT_EQ(last.Height(), 18);
            EXPECT_NEAR(last.Pixel(30, 9)[0], 200, 12) << "lossy, but close";
            // Column 2 is well inside the transparent columns 0 to 7, away from the edge where
            // compression smears colours. With no alpha to store, the zero colour there is seen as
            // black.
            EXPECT_LT(last.Pixel(2, 9)[0], 20) << "transparent parts become black";
        }
        std::remove(request.path.c_str());
    }
}

TEST(HostVideoIO, FfmpegFailuresAreReportedAndCleanedUp) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    // libx264 cannot go into a WebM file: ffmpeg refuses, and its message must reach the user.
    SinkRequest request;
    request.path = dir.File("clip.webm");
    request.width = 16;
    request.height = 16;
    std::string error;
    auto sink = OpenFrameSink(request, &error);
    ASSERT_TRUE(sink) << error;
    bool ok = true;
    // A failure may surface in Write or only in Finish. All 30 frames come to 30 * 16 * 16 * 4 =
    // 30720 bytes, little enough to sit in a pipe buffer before the refusal is noticed. Stopping
    // at the first failure keeps its message from being replaced by a later one.
    for (int i = 0; i < 30 && ok; ++i) ok = sink->Write(NumberedFrame(16, 16, 1), &error);
    if (ok) ok = sink->Finish(&error);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Contains(error, "ffmpeg failed")) << error;
    // Being longer than the bare sentence means that ffmpeg's own words were appended, without
    // tying the test to their exact wording.
    EXPECT_GT(error.size(), std::string("ffmpeg failed to encode '" + request.path + "' (exit 1)").size()) << error;
    // The sink is still alive here, so the clean-up must happen on failure and can't wait for the
    // destructor.
    EXPECT_TRUE(dir.List().empty());

    WriteTextFile(dir.File("not a video.mp4"), "hello");
    SourceRequest in;
    in.source = dir.File("not a video.mp4");
    OpenStatus status;
    EXPECT_FALSE(OpenFrameSource(in, &status, &error));
    // The file exists but can't be decoded, so the status is Failed and not NotFound. The text
    // checked next is ffmpeg's own wording for such input, passed on to the user.
    EXPECT_EQ(status, OpenStatus::Failed);
    EXPECT_TRUE(Contains(error, "Invalid data")) << error;
}

namespace {

// Ten frames at 10 fps, each carrying its own number in its red channel.
class CountingSource : public FrameSource {
public:
    // The frame count is both what the source announces and the limit that Next stops at, so the
    // two can't disagree.
    CountingSource() {
        info.width = 1;
        info.height = 1;
        info.fps = 10.0;
        info.frameCount = 10;
    }
    // The target isn't checked: a position past the end is accepted, and the following Next simply
    // reports the end.
    bool SkipTo(std::int64_t frame, std::string*) override {
        next = frame;
        return true;
    }
    bool Next(Image* out, std::string*) override {
        // The end is signalled by false with the error left untouched, the convention that Shown
        // and ReadAll rely on.
        if (next >= info.frameCount) return false;
        *out = Image::Filled(1, 1, static_cast<std::uint8_t>(next++), 0, 0);
        return true;
    }

private:
    std::int64_t next = 0;
};

// The start is counted in output frames, not input frames. Red holds the input frame's number, so
// the returned list tells which input frame each output frame was taken from.
std::vector<int> Shown(ResampledSource& source, std::int64_t from) {
    std::vector<int> shown;
    Image frame;
    std::string error;
    EXPECT_TRUE(source.SkipTo(from, &error)) << error;
    while (source.Next(&frame, &error)) shown.push_back(frame.Pixel(0, 0)[0]);
    EXPECT_TRUE(error.empty()) << error;
    return shown;
}

}  // namespace

// Each input frame's time rounds (halves up) to an output frame; an output frame shows the last
// input frame that rounds to it or earlier, and the clip keeps its one second.
TEST(HostResampledSource, PicksFramesAsFfmpegsFpsFilterDoes) {
    // At 15 fps input frame i lands on 1.5 * i: frame 1 goes to 2, frame 2 to 3 and frame 3 to 5,
    // so outputs 0 to 5 show 0, 0, 1, 2, 2, 3. At 5 fps frames 1 and 2 both land on output 1 and
    // the later one wins, while frame 9 rounds to output 5, past the end. The run from 7 must
    // equal the full 15 fps list from its eighth entry on, so skipping can't shift the rounding.
    const struct {
        double fps;
        std::int64_t from;
        std::vector<int> shown;
    } cases[] = {
        {5.0, 0, {0, 2, 4, 6, 8}},
        {20.0, 0, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
        {15.0, 0, {0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9}},
        {15.0, 7, {4, 5, 6, 6, 7, 8, 8, 9}},
    };
    for (const auto& c : cases) {
        // The wrapper takes ownership of its input, and each case gets a new pair so that no read
        // position carries over.
        ResampledSource source(std::make_unique<CountingSource>(), c.fps);
        EXPECT_EQ(source.Info().frameCount, static_cast<std::int64_t>(c.fps)) << c.fps;
        EXPECT_EQ(Shown(source, c.from), c.shown) << c.fps << " fps from " << c.from;
    }
}

// A clip tagged rotate=90 is described as turned by 90 degrees, and decoded upright (sides swapped).
TEST(HostVideoIO, ARotateTagIsReadAsItStands) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    std::string out, errText, error;
    ASSERT_EQ(ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=s=32x18:d=0.2",
                                 "-c:v", "libx264", dir.File("plain.mp4")},
                                &out, &errText, &error), 0) << errText;
    // The stream is copied, not encoded again, so the tagged clip holds the same 32 by 18 pictures
    // and differs only in its metadata.
    ASSERT_EQ(ChildProcess::Run({FfmpegProgram(), "-v", "error", "-nostdin", "-i", dir.File("plain.mp4"), "-c", "copy",
                                 "-metadata:s:v:0", "rotate=90", dir.File("turned.mp4")},
                                &out, &errText, &error), 0) << errText;
    VideoProbe probe;
    ASSERT_TRUE(ProbeVideo(dir.File("turned.mp4"), &probe, &error)) << error;
    EXPECT_EQ(probe.rotation, 90);
    // The probe gives the upright size, 18 by 32, so callers that size a frame from it needn't
    // apply the rotation again.
    EXPECT_EQ(probe.width, 18);
    EXPECT_EQ(probe.height, 32);
}
