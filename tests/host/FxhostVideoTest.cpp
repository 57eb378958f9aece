// fxhost with real footage: clips made by ffmpeg in the test (lavfi testsrc and sine), checked
// with ffprobe against what went in; and the safety rules for outputs (never the input, never
// an existing file without -y, nothing partial after a full disk or a hang-up).
#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"
#include "hostkit/VideoSink.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Both programs are needed: ffmpeg makes the clips and ffprobe reads the results back. A test
// skips when either is absent.
bool HaveFfmpeg() {
    return ChildProcess::Available(FfmpegProgram()) && ChildProcess::Available(FfprobeProgram());
}

// A non-zero exit is not a failure here. Each test compares exitCode itself, since many of them
// expect a refusal.
ProcessResult Fxhost(const std::vector<std::string>& args) {
    return RunProcess(FXHOST_PATH, args);
}

// Told from the error text alone, so ask it before asserting on exitCode. Otherwise a machine
// without GL would fail the test instead of skipping it.
bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// comparison with "precious" fails for a deleted file as well as for a changed one.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ffmpeg with the given arguments; fails the test when it does not succeed.
void Ffmpeg(const std::vector<std::string>& args) {
    // -nostdin keeps ffmpeg from reading the terminal the tests run in, and -v error limits
    // errText to what is worth printing when the run fails.
    std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, errText, error;
    // ASSERT_EQ can only be used in a function returning void, and it leaves only this helper. The
    // calling test is marked failed but goes on with its next line.
    ASSERT_EQ(ChildProcess::Run(argv, &out, &errText, &error), 0) << error << errText;
}

// One ffprobe value per line for the entries asked, e.g. "stream=codec_name" of stream "v:0".
std::string Probe(const std::string& path, const std::string& stream, const std::string& entries,
                  bool countFrames = false) {
    std::vector<std::string> argv = {FfprobeProgram(), "-v", "error", "-select_streams", stream};
    // ffprobe fills nb_read_frames only when it decodes the whole stream, which takes time, so
    // callers ask for it only where they check the frame count.
    if (countFrames) argv.push_back("-count_frames");
    // nw=1 drops the section wrappers and leaves bare key=value lines. Callers match the closing
    // newline too where a prefix could pass: "nb_read_frames=3\n" does not match 30.
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", path});
    std::string out, errText, error;
    EXPECT_EQ(ChildProcess::Run(argv, &out, &errText, &error), 0) << error << errText;
    return out;
}

// Sorted packet times of the first video stream, as ffprobe prints them.
std::string PacketTimes(const std::string& path) {
    std::string out, errText, error;
    // The exit code is not checked: a failed run leaves no times and so an empty text, which
    // differs from the non-empty list the caller expects.
    ChildProcess::Run({FfprobeProgram(), "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                       "-of", "csv=p=0", path},
                      &out, &errText, &error);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::strtod(line.c_str(), nullptr));
    // Packets are stored in decoding order. With B-frames that is not the order of display, so the
    // times have to be sorted before two files can be compared.
    std::sort(times.begin(), times.end());
    std::string text;
    char buf[32];
    for (double t : times) {
        // Three decimals hide the different time bases of the containers. A frame at 2/30 s reads
        // 0.067 from an MKV in milliseconds and from an MP4 with finer ticks.
        std::snprintf(buf, sizeof(buf), "%.3f ", t);
        text += buf;
    }
    return text;
}

// From the first audio packet's start to the last one's end: MKV keeps no stream duration.
double AudioSeconds(const std::string& path) {
    std::string out, errText, error;
    ChildProcess::Run({FfprobeProgram(), "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "packet=pts_time,duration_time", "-of", "csv=p=0", path},
                      &out, &errText, &error);
    // Start values beyond any real time, so the first packet replaces both. With no packet at all,
    // last stays below first and the result is 0.
    double first = 1e30, last = -1e30;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Each line holds a start and a duration, such as "0.093,0.023". A line without a comma
        // has no duration to add and is passed over.
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // strtod stops at the comma, so the whole line can be given for the start time. The
        // duration is parsed from the character after the comma.
        const double pts = std::strtod(line.c_str(), nullptr);
        first = std::min(first, pts);
        // The end of a packet is its start plus its duration: 0.093 and 0.023 give 0.116. Using
        // the start alone would lose the length of the last packet.
        last = std::max(last, pts + std::strtod(line.c_str() + comma + 1, nullptr));
    }
    // The first start is subtracted because a stream need not begin at zero: encoder priming can
    // shift it either way.
    return last > first ? last - first : 0.0;
}

// The CRC-32 that closes every PNG chunk, worked out bit by bit without a table, which is fast
// enough for a few dozen bytes. Empty input gives 0.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first. 16384 is 0x4000 and becomes the bytes 00 00
// 40 00, whatever the byte order of the machine.
std::string BigEndian(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A PNG of a few dozen bytes whose header declares width x height RGBA pixels.
void WriteDeclaredPng(const std::string& path, std::uint32_t width, std::uint32_t height) {
    // A chunk is length, type, data and CRC. The length counts the data alone, while the CRC
    // covers type and data. A mistake in either would have the file refused as damaged instead of
    // as too large.
    auto chunk = [](const std::string& type, const std::string& data) {
        return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian(Crc32(type + data));
    };
    // Thirteen bytes: width, height, then 8 bits a channel, colour type 6 (RGBA) and three zeros.
    // The length 5 must be given, because a string made from the literal alone would end at its
    // first zero byte.
    const std::string ihdr = BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // Nine bytes, far too few for the declared pixels. The explicit length again keeps the zero
    // bytes.
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    WriteTextFile(path, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
                            chunk("IEND", ""));
}

}  // namespace

// All refused before a plugin is loaded, so a library without plugMain will do.
TEST(HostFxhostSafety, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    TempDir dir;
    const std::string input = WriteRampPng(dir, 8, 4, 30, 60, 90, "in.png");
    // Text is enough here, because the case that uses this file expects a refusal and never a
    // decoded picture.
    WriteTextFile(dir.File("clip.mp4"), "stands in for a video");
    fs::create_directory(dir.File("sub"));
    fs::create_symlink(input, dir.File("link.png"));
    // A hard link is a second name for the same file, and resolving the path does not reveal that,
    // as it would for the symbolic link. Only comparing the identity of the files does.
    fs::create_hard_link(dir.File("clip.mp4"), dir.File("hard.mp4"));
    const std::string before = ReadBytes(input);
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"same name", input, input},
        {"another path", input, dir.File("sub/../in.png")},
        {"a symbolic link", input, dir.File("link.png")},
        {"a video through a hard link", dir.File("clip.mp4"), dir.File("hard.mp4")},
        {"a sequence onto itself", dir.File("f%03d.png"), dir.File("sub/../f%03d.png")},
    };
    // Gives the pattern f%03d.png one real frame, so the sequence case has an input that exists.
    WriteRampPng(dir, 8, 4, 30, 60, 90, "f000.png");
    for (const auto& c : cases) {
        // -y must not make it acceptable.
        const ProcessResult r = Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", c.in, "--out", c.out, "-y"});
        // Commands refused for their arguments are expected to exit with 2. The tests of an
        // oversized picture and of a full disk expect 1 for a job that fails.
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "input")) << c.what << ": " << r.err;
    }
    // The exit code alone would not show an input that was truncated before the refusal, so the
    // contents are compared as well.
    EXPECT_EQ(ReadBytes(input), before);
    EXPECT_EQ(ReadBytes(dir.File("clip.mp4")), "stands in for a video");
}

TEST(HostFxhostSafety, AnExistingOutputIsKeptWithoutOverwrite) {
    TempDir dir;
    const std::string input = WriteRampPng(dir, 8, 4, 30, 60, 90, "in.png");
    WriteTextFile(dir.File("o.png"), "precious");
    WriteTextFile(dir.File("o.mp4"), "precious");
    // The pattern s%03d.png starts at 0, so this is the first frame the run would write. One
    // existing frame has to be enough to refuse the whole sequence.
    WriteTextFile(dir.File("s000.png"), "precious");
    for (const std::string out : {"o.png", "o.mp4", "s%03d.png"}) {
        // Each output is tried with no flag and with -n, and both must give the same refusal.
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
            std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", input, "--out", dir.File(out)};
            args.insert(args.end(), extra.begin(), extra.end());
            const ProcessResult r = Fxhost(args);
            EXPECT_EQ(r.exitCode, 2) << out << ": " << r.err;
            EXPECT_TRUE(Contains(r.err, "already exists; use -y")) << out << ": " << r.err;
        }
    }
    for (const char* name : {"o.png", "o.mp4", "s000.png"}) EXPECT_EQ(ReadBytes(dir.File(name)), "precious") << name;
    // The four files are in.png and the three precious ones. A fifth would be a partial or
    // temporary file left by a refused run.
    EXPECT_EQ(dir.List().size(), 4u) << "something was written";
}

TEST(HostFxhostSafety, APictureDeclaringAHugeSizeIsRefusedBeforeDecoding) {
    TempDir dir;
    // 16384 x 16384 pixels of 4 bytes are 1073741824 bytes, which is the whole address space
    // allowed to the process below. The picture therefore cannot be decoded there.
    WriteDeclaredPng(dir.File("huge.png"), 16384, 16384);
    WriteDeclaredPng(dir.File("f000.png"), 16384, 16384);
    // Once as a single picture and once as a sequence, so the size check has to hold for both
    // kinds of input.
    for (const std::string in : {"huge.png", "f%03d.png"}) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", dir.File(in), "--out", dir.File("o.png")};
        // Under a 1 GB address-space limit decoding would fail for want of memory, with another message.
        const ProcessResult r = ChildProcess::Available("prlimit")
                                    ? RunProcess("/usr/bin/prlimit", [&] {
                                          // The limit is in bytes and applies to fxhost, which
                                          // prlimit starts with the remaining arguments. Where
                                          // prlimit is missing, the command runs without a limit
                                          // and only the message is checked.
                                          std::vector<std::string> a = {"--as=1073741824", FXHOST_PATH};
                                          a.insert(a.end(), args.begin(), args.end());
                                          return a;
                                      }())
                                    : Fxhost(args);
        EXPECT_EQ(r.exitCode, 1) << in << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "declares 16384x16384 pixels")) << in << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "8192x8192")) << in << ": " << r.err;
    }
    EXPECT_FALSE(PathExists(dir.File("o.png")));
}

// Which audio encoder a container and codec get: copied where it fits, PCM beside the editing codecs.
TEST(HostVideoCodecs, AudioIsCopiedOrReencodedAsTheContainerAndCodecExpect) {
    // Rows are best read in pairs. The first two differ only in cut, which turns a copy into a new
    // encode. AC-3 becomes PCM beside DNxHR in .mov but is copied beside ProRes in .mkv, so the
    // result depends on more than the source codec.
    const struct {
        const char* ext;
        const char* audio;
        bool cut;
        VideoCodec video;
        const char* encoder;
    } rows[] = {
        {".mp4", "aac", false, VideoCodec::H264, "copy"},
        {".mp4", "aac", true, VideoCodec::H264, "aac"},
        {".mov", "aac", false, VideoCodec::ProRes, "pcm_s16le"},
        {".mov", "ac3", false, VideoCodec::DnxHr, "pcm_s16le"},
        {".mov", "pcm_s24le", false, VideoCodec::ProRes4444, "copy"},
        {".mov", "pcm_s24le", true, VideoCodec::ProRes4444, "pcm_s16le"},
        {".mkv", "ac3", false, VideoCodec::ProRes, "copy"},
        {".webm", "aac", false, VideoCodec::Vp9, "libopus"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(VideoSink::AudioEncoder(r.ext, r.audio, r.cut, r.video), r.encoder) << r.ext << " " << r.audio;
}

// Each codec row straight through the sink: the file ffprobe reads back has the codec, size,
// frame count and alpha the row promises.
TEST(HostVideoCodecs, EveryRowWritesWhatFfprobeReadsBack) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const struct {
        VideoCodec codec;
        const char* file;
        const char* codecName;  // ffprobe's codec_name
        const char* tag;        // codec_tag_string where it tells variants apart, else ""
        const char* pixelFormat;
    } rows[] = {
        {VideoCodec::H264, "a.mp4", "h264", "", "yuv420p"},
        {VideoCodec::H265, "b.mp4", "hevc", "hvc1", "yuv420p"},
        {VideoCodec::Hap, "c.mov", "hap", "Hap1", "rgb0"},
        {VideoCodec::HapAlpha, "d.mov", "hap", "Hap5", "rgba"},
        {VideoCodec::HapQ, "e.mov", "hap", "HapY", "rgb0"},
        {VideoCodec::DnxHr, "f.mov", "dnxhd", "", "yuv422p"},
        {VideoCodec::ProRes, "g.mov", "prores", "apch", "yuv422p10le"},
        {VideoCodec::ProRes4444, "h.mov", "prores", "ap4h", "yuva444p12le"},  // as the decoder reports it
        {VideoCodec::Vp9, "i.webm", "vp9", "", "yuv420p"},  // alpha rides in side data: checked below
        {VideoCodec::Png, "j.mkv", "png", "", "rgba"},
    };
    // Ties the table to the program's own list: a codec added to VideoCodecs() fails here until it
    // gets a row.
    ASSERT_EQ(std::size(rows), VideoCodecs().size()) << "a codec without a row here";
    constexpr int kWidth = 256, kHeight = 120, kFrames = 3;  // DNxHR's smallest picture
    for (const auto& row : rows) {
        SinkRequest request;
        request.path = dir.File(row.file);
        request.codec = row.codec;
        request.width = kWidth;
        request.height = kHeight;
        request.fps = 25.0;
        std::string error;
        auto sink = OpenFrameSink(request, &error);
        ASSERT_TRUE(sink) << row.file << ": " << error;
        // Only the right half, x from 128 to 255, is painted, with full alpha. The left half keeps
        // what a new Image holds.
        Image frame(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = kWidth / 2; x < kWidth; ++x) {
                std::uint8_t* p = frame.Pixel(x, y);
                p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
            }
        for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(sink->Write(frame, &error)) << row.file << ": " << error;
        // Finish has to succeed before the file is probed, since the container is completed only
        // at the end of writing.
        ASSERT_TRUE(sink->Finish(&error)) << row.file << ": " << error;
        const std::string info = Probe(request.path, "v:0",
                                       "stream=codec_name,codec_tag_string,width,height,pix_fmt,nb_read_frames", true);
        EXPECT_TRUE(Contains(info, std::string("codec_name=") + row.codecName + "\n")) << row.file << "\n" << info;
        // An empty tag means the codec name and pixel format are enough for this row. The three
        // Hap rows share one codec name and need the tag.
        if (*row.tag) {
            EXPECT_TRUE(Contains(info, std::string("codec_tag_string=") + row.tag)) << row.file << "\n" << info;
        }
        // One search for two lines works because ffprobe prints fields in its own fixed order,
        // with height directly after width, whatever the order of the request.
        EXPECT_TRUE(Contains(info, "width=256\nheight=120")) << row.file << "\n" << info;
        EXPECT_TRUE(Contains(info, std::string("pix_fmt=") + row.pixelFormat + "\n")) << row.file << "\n" << info;
        EXPECT_TRUE(Contains(info, "nb_read_frames=3")) << row.file << "\n" << info;
        if (row.codec == VideoCodec::Vp9) {
            EXPECT_TRUE(Contains(Probe(request.path, "v:0", "stream_tags=alpha_mode"), "alpha_mode=1"))
                << "VP9 carries its alpha";
        }
    }
    // One file for each row and nothing else, so a temporary file that outlives Finish makes the
    // count too large.
    EXPECT_EQ(dir.List().size(), std::size(rows)) << "temporary files left behind";
}

#ifdef DOTWEAVER_PATH

// Host time decides the picture: the same command gives the same bytes, and another --time
// redraws the cracks' flicker (drawn anew twice a second of host time).
TEST(HostGLFxhostVideo, HostTimeMakesRendersRepeatAndTimeChangesThePicture) {
    TempDir dir;
    std::vector<std::string> bytes;
    for (const char* time : {"0", "0", "0.5"}) {
        // The number of results so far names the file: t0, t1, t2. Each run needs a new name
        // because the command has no -y and an existing output is refused.
        const std::string out = dir.File(std::string("t") + std::to_string(bytes.size()) + ".png");
        const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "64x36", "--time",
                                        time, "--out", out, "--set", "Crack=1"});
        // Has to come before the exit code check, as a run without GL does not succeed either.
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        bytes.push_back(ReadBytes(out));
    }
    EXPECT_EQ(bytes[0], bytes[1]) << "two renders of one command differ";
    EXPECT_NE(bytes[0], bytes[2]) << "--time did not change the flicker";
}

// A 10 fps clip with sound, an anamorphic pixel aspect and BT.709 tags, cut by --start and
// --duration in seconds and in frames.
TEST(HostGLFxhostVideo, AudioTagsAndRangesCarryOver) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = dir.File("clip.mp4");
    // One second at 10 fps gives ten frames of 0.1 s, so the seconds and frame numbers in the
    // cases below convert exactly.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x18:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1", "-vf", "setsar=4/3",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709",
            "-colorspace", "bt709", "-c:a", "aac", "-shortest", clip});
    // Expected lengths follow from 10 fps: 0.4 s from 0.3 s is frames 3 to 6, so 4 frames, and
    // "3f" from "2f" is frames 2 to 4, so 0.3 s of sound.
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* out;
        int frames;
        double audioSeconds;  // < 0: no audio stream
    } cases[] = {
        {"seconds", {"--start", "0.3", "--duration", "0.4"}, "a.mp4", 4, 0.4},
        {"frames", {"--start", "2f", "--duration", "3f"}, "b.mkv", 3, 0.3},
        {"no audio", {"--duration", "2f", "--no-audio"}, "c.mp4", 2, -1.0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File(c.out)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        const std::string video = Probe(dir.File(c.out), "v:0",
                                        "stream=sample_aspect_ratio,color_primaries,color_transfer,color_space,nb_read_frames", true);
        EXPECT_TRUE(Contains(video, "sample_aspect_ratio=4:3")) << c.what << "\n" << video;
        // The three tags are matched as one block in the order ffprobe prints them, which differs
        // from the order asked for.
        EXPECT_TRUE(Contains(video, "color_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709")) << c.what << "\n" << video;
        EXPECT_TRUE(Contains(video, "nb_read_frames=" + std::to_string(c.frames) + "\n")) << c.what << "\n" << video;
        // The format's duration is printed even when the file has no audio stream. The text is
        // then not empty, and the absence of codec_name is what shows that the sound was left out.
        const std::string audio = Probe(dir.File(c.out), "a", "stream=codec_name:format=duration");
        if (c.audioSeconds < 0) {
            EXPECT_FALSE(Contains(audio, "codec_name")) << c.what << "\n" << audio;
            EXPECT_TRUE(Contains(r.err, "audio is left out")) << r.err;
            continue;
        }
        EXPECT_TRUE(Contains(audio, "codec_name=aac")) << c.what << "\n" << audio;
        // Measured from packets because the "frames" case writes an MKV. For 0.4 s the check below
        // accepts 0.393 to 0.453 s.
        const double duration = AudioSeconds(dir.File(c.out));
        // AAC works in frames of 1024 samples (23 ms at 44.1 kHz) and adds one of priming: up to 2 frames more.
        EXPECT_NEAR(duration, c.audioSeconds + 0.023, 0.03) << c.what;
        EXPECT_TRUE(Contains(r.err, "re-encoded to aac to cut it")) << r.err;
    }
}

TEST(HostGLFxhostVideo, VariableRateTimestampsSurvive) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = dir.File("vfr.mkv");
    // Every third frame of a 30 fps clip dropped: gaps of 1 and 2 frames alternate.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x18:r=30:d=0.3", "-vf", "select='not(eq(mod(n\\,3)\\,1))'",
            "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
    const std::string inTimes = PacketTimes(clip);
    // The filter drops frames 1, 4 and 7 of nine and keeps 0, 2, 3, 5, 6 and 8; divided by 30
    // these are the times here. Checking the clip first keeps a badly made input from being blamed
    // on the render.
    ASSERT_EQ(inTimes, "0.000 0.067 0.100 0.167 0.200 0.267 ");
    for (const char* out : {"v.mp4", "v.mkv"}) {
        const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File(out)});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Equal text means no frame was dropped, doubled or moved to an even spacing, in either
        // container.
        EXPECT_EQ(PacketTimes(dir.File(out)), inTimes) << out;
    }
}

// --fps resamples as ffmpeg's fps filter does: the length stays within a frame and the sound
// stays whole; --retime changes the speed and the sound follows it.
TEST(HostGLFxhostVideo, FpsResamplesAndRetimeChangesTheSpeed) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = dir.File("clip.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x18:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
    const struct {
        const char* what;
        std::vector<std::string> args;
        int frames;
        double seconds;  // of the picture, and of the sound with it
    } cases[] = {
        {"halving", {"--fps", "5"}, 5, 1.0},
        {"doubling", {"--fps", "20"}, 20, 1.0},
        {"twice as fast", {"--retime", "2"}, 10, 0.5},
        {"half as fast", {"--retime", "0.5"}, 10, 2.0},
    };
    for (const auto& c : cases) {
        const std::string out = dir.File(std::string(c.what) + ".mkv");
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", clip, "--out", out, "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        const std::string video = Probe(out, "v:0", "stream=nb_read_frames", true);
        EXPECT_TRUE(Contains(video, "nb_read_frames=" + std::to_string(c.frames) + "\n")) << c.what << "\n" << video;
        // AAC frames of 1024 samples and one of priming: up to 2 frames (46 ms) over.
        EXPECT_NEAR(AudioSeconds(out), c.seconds + 0.023, 0.03) << c.what;
    }
    const ProcessResult both = Fxhost({"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File("x.mkv"), "--fps",
                                       "5", "--retime", "5"});
    EXPECT_EQ(both.exitCode, 2) << both.err;
    EXPECT_TRUE(Contains(both.err, "not both")) << both.err;
}

// The sound of a variable-rate clip runs to the end of its last frame, not frames / average rate.
TEST(HostGLFxhostVideo, AVariableRateClipKeepsItsWholeSound) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = dir.File("vfr.mkv");
    // 30 fps for 8 frames, then every third frame only: 13 frames, the last at 0.7 s.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x18:r=30:d=0.8", "-f", "lavfi", "-i", "sine=d=0.8", "-vf",
            "select='lt(n\\,8)+not(mod(n\\,3))'", "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-c:a", "aac", clip});
    const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File("v.mkv"), "-q"});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 13 are frames 0 to 7, then 9, 12, 15, 18 and 21 of the source. Frame 21 at 30 fps starts
    // at 0.7 s, which is the bound the sound has to pass below.
    EXPECT_TRUE(Contains(Probe(dir.File("v.mkv"), "v:0", "stream=nb_read_frames", true), "nb_read_frames=13\n"));
    // Up to the end of the last frame (frames / average rate would stop near 0.45 s).
    EXPECT_GT(AudioSeconds(dir.File("v.mkv")), 0.7);
}

TEST(HostGLFxhostVideo, SequencesFromAnyStartNumberAndInJpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    for (const char* name : {"p0100.png", "p0101.png", "p0102.png"}) WriteRampPng(dir, 16, 9, 10, 20, 90, name);
    // Numbered from 7, so the files are j07 to j09 and the reader has to find the first number by
    // itself.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=16x10:r=10:d=0.3", "-start_number", "7", dir.File("j%02d.jpg")});
    // Output numbers start at 0 whatever the input's first number is. The missing name is one past
    // the last expected frame: starting at 101 leaves two inputs, so ps0 and ps1 exist and ps2
    // must not.
    const struct {
        std::vector<std::string> args;
        const char* firstOut;
        const char* lastOut;
        const char* missing;
    } cases[] = {
        {{"--in", dir.File("p%04d.png"), "--out", dir.File("po%d.png")}, "po0.png", "po2.png", "po3.png"},
        {{"--in", dir.File("p%04d.png"), "--start-number", "101", "--out", dir.File("ps%d.tif")}, "ps0.tif", "ps1.tif", "ps2.tif"},
        {{"--in", dir.File("j%02d.jpg"), "--out", dir.File("jo%d.png")}, "jo0.png", "jo2.png", "jo3.png"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << c.firstOut << ": " << r.err;
        EXPECT_TRUE(PathExists(dir.File(c.firstOut)) && PathExists(dir.File(c.lastOut))) << r.out;
        EXPECT_FALSE(PathExists(dir.File(c.missing))) << r.out;
    }
    // The TIFF output reads back through ffmpeg with its size.
    Image tiff;
    std::string error;
    SourceRequest request;
    // The last frame of the --start-number case. Its size must still be the 16x9 of the PNG
    // inputs.
    request.source = dir.File("ps1.tif");
    OpenStatus status;
    auto source = OpenFrameSource(request, &status, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->Info().width, 16);
    EXPECT_EQ(source->Info().height, 9);
}

TEST(HostGLFxhostVideo, AFullDiskFailsAndLeavesNothing) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    fs::create_directory(dir.File("disk"));
    // Declared after dir on purpose to be kept that way: locals are destroyed in reverse order, so
    // the disk is unmounted before the temporary directory around it goes.
    SmallDisk disk(dir.File("disk"), "16k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Each output is larger than the disk: PNG frames of noise-like detail.
    const struct {
        // Three ways of writing: a video through the encoder, a numbered sequence and a single
        // picture. Each must report the full disk and clear up after itself.
        const char* out;
        std::vector<std::string> extra;
    } cases[] = {{"v.mov", {"--codec", "png", "--frames", "6"}},
                 {"s%02d.png", {"--frames", "6"}},
                 {"one.tif", {}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", "demo:still", "--size", "256x144",
                                         "--out", dir.File(std::string("disk/") + c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, 1) << c.out << ": " << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "No space left on device")) << c.out << ": " << r.err;
        // The names are collected first so that a failure can say what was left behind.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.File("disk"))) left.push_back(e.path().filename().string());
        EXPECT_TRUE(left.empty()) << c.out << ": left " << (left.empty() ? "" : left[0]);
        // Empties the disk for the next case. A leftover would otherwise take up its space and be
        // counted against it too.
        for (const auto& e : fs::directory_iterator(dir.File("disk"))) fs::remove_all(e.path());
    }
}

TEST(HostGLFxhostVideo, AHangUpStopsTheJobAndLeavesNothing) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    ChildProcess job;
    std::string error;
    ASSERT_TRUE(job.Start({FXHOST_PATH, "render", DOTWEAVER_PATH, "--in", "demo:figure", "--size", "32x18", "--frames",
                           "100000", "--out", dir.File("long.mp4")},
                          ChildProcess::Pipe::None, &error))
        << error;
    // Wait for the encoder's hidden file: the job is then well under way.
    bool started = false;
    for (int i = 0; i < 600 && !started && job.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        started = !dir.List().empty();
    }
    if (!started) {
        const int code = job.Wait();
        if (Contains(job.ErrorText(), "no GL context")) FX_SKIP_WITHOUT_GL(job.ErrorText());
        FAIL() << "the render never started (exit " << code << "): " << job.ErrorText();
    }
    ASSERT_TRUE(job.Signal(SIGHUP));
    EXPECT_EQ(job.Wait(), 130) << job.ErrorText();
    EXPECT_TRUE(Contains(job.ErrorText(), "interrupted; nothing was written")) << job.ErrorText();
    EXPECT_TRUE(dir.List().empty()) << "left " << dir.List()[0];
}

// An input coded as RGB (ffv1 in gbr, tagged "gbr") carries no YUV matrix: every codec takes it,
// and no output is tagged with a matrix it was not converted with.
TEST(HostGLFxhostVideo, AnRgbCodedClipRendersToEveryCodec) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string clip = dir.File("rgb.mkv");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "0.3", "-c:v", "ffv1", "-pix_fmt", "gbrp", clip});
    ASSERT_TRUE(Contains(Probe(clip, "v:0", "stream=color_space"), "gbr")) << "the clip is not tagged as RGB";
    const struct {
        const char* out;
        const char* codec;
    } cases[] = {{"h264.mp4", "h264"}, {"h265.mp4", "h265"}, {"vp9.webm", "vp9"},
                 {"prores.mov", "prores"}, {"hap.mov", "hap"},   {"png.mov", "png"}};
    for (const auto& c : cases) {
        const ProcessResult r =
            Fxhost({"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File(c.out), "--codec", c.codec, "-q"});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, 0) << c.codec << ": " << r.err;
        if (r.exitCode != 0) continue;
        EXPECT_EQ(Probe(dir.File(c.out), "v:0", "stream=nb_read_frames", true), "nb_read_frames=3\n") << c.codec;
        EXPECT_FALSE(Contains(Probe(dir.File(c.out), "v:0", "stream=color_space"), "gbr")) << c.codec;
    }
}

// A file cut off half way declares more frames than it holds: the whole clip is an error naming
// the count and ffmpeg's words, --allow-missing renders what is there with a warning, and a range
// inside what can be read is no error at all.
TEST(HostGLFxhostVideo, ATruncatedClipIsReportedWithTheFramesItLacks) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string whole = dir.File("whole.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=30", "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-movflags", "+faststart", whole});
    const std::string bytes = ReadBytes(whole);
    const std::string cut = dir.File("cut.mp4");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const struct {
        const char* what;
        std::vector<std::string> extra;
        int exitCode;
        const char* message;
    } cases[] = {
        {"the whole clip", {}, 1, "frames could not be read"},
        {"--allow-missing", {"--allow-missing"}, 0, "warning: "},
        {"a range that can be read", {"--frames", "10"}, 0, "wrote"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--in", cut, "--out", dir.File("o.mp4"), "-y", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.message)) << c.what << ": " << r.err;
        EXPECT_EQ(PathExists(dir.File("o.mp4")), c.exitCode == 0) << c.what;
        if (c.exitCode != 0) {
            EXPECT_TRUE(Contains(r.err, "declares 120 frames")) << r.err;
        }
        fs::remove(dir.File("o.mp4"));
    }
}

// ffmpeg turns pictures by whole quarter turns only; any other angle is refused, not rounded.
TEST(HostGLFxhostVideo, OnlyQuarterTurnRotationTagsAreApplied) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    TempDir dir;
    const std::string plain = dir.File("plain.mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "0.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", plain});
    const struct {
        const char* degrees;
        int exitCode;
        const char* message;
    } cases[] = {{"45", 1, "only quarter turns"}, {"90", 0, "wrote"}, {"100", 1, "only quarter turns"}};
    for (const auto& c : cases) {
        const std::string clip = dir.File(std::string("r") + c.degrees + ".mp4");
        Ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + c.degrees, clip});
        // Newer ffmpeg versions take the angle through another option; without the tag there is no case.
        if (!Contains(Probe(clip, "v:0", "stream_side_data=rotation"), "rotation=")) continue;
        const ProcessResult r = Fxhost({"render", DOTWEAVER_PATH, "--in", clip, "--out", dir.File("o.png"), "-y", "-q"});
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.degrees << ": " << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.message)) << c.degrees << ": " << r.err;
    }
}

#endif
