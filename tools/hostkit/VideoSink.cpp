#include "hostkit/VideoSink.h"

#include "hostkit/VideoProbe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Lowest byte first: 320 in two bytes is 0x40, 0x01. Higher bytes are dropped, so the value must
// fit the given width.
void PutLE(std::vector<unsigned char>* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

// Fixed notation with microseconds, 1.5 as "1.500000", so that no exponent gets into an argument.
std::string Seconds(double s) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.6f", s);
    return buf;
}

// A frame rate as a fraction: 29.97 is 30000/1001, as cameras write it.
void RateFraction(double fps, int* num, int* den) {
    // Whole rates are tried first, because 25 would also fit 25025/1001. A rate computed as
    // 30000/1001 comes out whole at 1001, while 12.5 fails at 1 and 1001 and gives 12500/1000. The
    // tolerance is about a millionth of a frame per second, scaled by d.
    for (int d : {1, 1001, 1000, 100}) {
        const double n = fps * d;
        if (std::fabs(n - std::round(n)) < 1e-3 * d / 1000.0 + 1e-6) {
            *num = static_cast<int>(std::lround(n));
            *den = d;
            return;
        }
    }
    *num = static_cast<int>(std::lround(fps * 1000.0));
    *den = 1000;
}

// The scale filter's name for a stream's colour matrix tag, or "" to leave its default.
const char* MatrixName(const std::string& tag) {
    if (tag == "bt709") return "bt709";
    // Both tags stand for the same BT.601 matrix, which the scale filter knows by one name.
    if (tag == "bt470bg" || tag == "smpte170m") return "bt601";
    if (tag == "bt2020nc" || tag == "bt2020c") return "bt2020";
    if (tag == "fcc") return "fcc";
    if (tag == "smpte240m") return "smpte240m";
    return "";
}

// ffprobe's name for a transfer tag as the encoders' -color_trc takes it, or "" for none it takes.
std::string TransferOption(const std::string& tag) {
    if (tag == "bt470m") return "gamma22";
    if (tag == "bt470bg") return "gamma28";
    for (const char* name : {"bt709", "smpte170m", "smpte240m", "linear", "log100", "log316", "iec61966-2-4", "bt1361e",
                             "iec61966-2-1", "bt2020-10", "bt2020-12", "smpte2084", "smpte428", "arib-std-b67"})
        if (tag == name) return tag;
    return "";
}

// The same for -color_primaries ("unknown" and "reserved" say nothing and are left out).
std::string PrimariesOption(const std::string& tag) {
    for (const char* name : {"bt709", "bt470m", "bt470bg", "smpte170m", "smpte240m", "film", "bt2020", "smpte428",
                             "smpte431", "smpte432", "jedec-p22", "ebu3213"})
        if (tag == name) return tag;
    return "";
}

// The prefix takes in formats with alpha such as "yuva444p10le", but not "nv12", which therefore
// gets neither the matrix filter nor the colour tags below.
bool IsYuv(const std::string& pixelFormat) {
    return pixelFormat.rfind("yuv", 0) == 0;
}

// atempo takes 0.5 to 2 per stage; larger changes are a chain of stages.
std::string TempoFilter(double tempo) {
    // A tempo of 5 becomes "atempo=2,atempo=2,atempo=1.25", and 0.2 becomes
    // "atempo=0.5,atempo=0.5,atempo=0.8"; the factors multiply to the whole change. The tempo must
    // be above 0, since the second loop ends only once doubling has brought it to 0.5.
    std::string chain;
    auto stage = [&](double factor) {
        char buf[48];
        std::snprintf(buf, sizeof(buf), "%satempo=%.9g", chain.empty() ? "" : ",", factor);
        chain += buf;
    };
    while (tempo > 2.0) {
        stage(2.0);
        tempo /= 2.0;
    }
    while (tempo < 0.5) {
        stage(0.5);
        tempo /= 0.5;
    }
    stage(tempo);
    return chain;
}

}  // namespace

std::string VideoSink::AudioEncoder(const std::string& ext, const std::string& a, bool cut, VideoCodec video) {
    const bool editing = video == VideoCodec::ProRes || video == VideoCodec::ProRes4444 || video == VideoCodec::DnxHr;
    // Uncut PCM is kept in its own sample format; a cut track or any other codec becomes 16-bit
    // PCM.
    if (ext == ".mov" && editing) return a.rfind("pcm_", 0) == 0 && !cut ? "copy" : "pcm_s16le";
    // Copied when the container takes the codec as it is, else re-encoded. A copy starts and ends
    // on whole packets, and ffmpeg then keeps the part before the cut as negative time; a cut
    // track is re-encoded so that it covers just the rendered frames.
    bool copy = ext == ".mkv" && !cut;
    // Only .mov may also keep PCM; in .mp4 and .m4v it is re-encoded.
    if (ext == ".mp4" || ext == ".m4v" || ext == ".mov")
        copy = a == "aac" || a == "mp3" || a == "alac" || a == "ac3" || a == "eac3" ||
               (ext == ".mov" && a.rfind("pcm_", 0) == 0);
    if (ext == ".webm") copy = a == "opus" || a == "vorbis";
    if (copy && !cut) return "copy";
    // The fallback depends on the container alone, so a cut Opus track going into .mkv becomes
    // AAC.
    return ext == ".webm" ? "libopus" : "aac";
}

VideoSink::VideoSink(const SinkRequest& r) : request(r) {}

// A sink dropped before Finish has succeeded leaves no partial file behind. In a destructor the
// virtual call resolves to this class's own Abort.
VideoSink::~VideoSink() {
    Abort();
}

std::vector<std::string> VideoSink::EncoderArguments(const SinkRequest& r, const std::string& output) {
    const VideoCodecInfo& codec = CodecInfo(r.codec);
    const CarriedStreams& carried = r.carried;
    const std::string ext = fs::path(r.path).extension().string();
    const std::string pixelFormat = r.encode.pixelFormat.empty() ? codec.pixelFormat : r.encode.pixelFormat;
    std::vector<std::string> argv;
    const bool audio = !carried.audioFrom.empty();
    if (audio) {
        if (carried.audioStart > 0.0) argv.insert(argv.end(), {"-ss", Seconds(carried.audioStart)});
        if (carried.audioDuration > 0.0) argv.insert(argv.end(), {"-t", Seconds(carried.audioDuration)});
        argv.insert(argv.end(), {"-i", "file:" + carried.audioFrom});
    }
    argv.insert(argv.end(), {"-map", "0:v:0"});
    if (audio) argv.insert(argv.end(), {"-map", "1:a:0"});

    // Sides the encoder cannot take are padded with black; the caller says so.
    std::string filters;
    const int m = codec.sideMultiple;
    if ((r.width % m) != 0 || (r.height % m) != 0) {
        filters = "pad=" + std::to_string((r.width + m - 1) / m * m) + ":" + std::to_string((r.height + m - 1) / m * m);
    }
    // RGB to YUV with the matrix the input was tagged with, so the tags stay true.
    const char* matrix = MatrixName(carried.colourSpace);
    if (IsYuv(pixelFormat) && *matrix) {
        filters += (filters.empty() ? "" : ",") + std::string("scale=out_color_matrix=") + matrix +
                   ":out_range=" + (carried.colourRange == "pc" ? "pc" : "tv");
    }
    if (carried.sarNum > 0 && carried.sarDen > 0 && carried.sarNum != carried.sarDen) {
        filters += (filters.empty() ? "" : ",") + std::string("setsar=") + std::to_string(carried.sarNum) + "/" +
                   std::to_string(carried.sarDen);
    }
    if (!filters.empty()) argv.insert(argv.end(), {"-vf", filters});

    argv.insert(argv.end(), {"-c:v", codec.encoder});
    switch (r.codec) {
    case VideoCodec::H264:
    case VideoCodec::H265:
        argv.insert(argv.end(), {"-preset", r.encode.speedPreset.empty() ? (r.codec == VideoCodec::H264 ? "veryfast" : "fast")
                                                                          : r.encode.speedPreset});
        if (r.codec == VideoCodec::H265) {
            argv.insert(argv.end(), {"-x265-params", "log-level=error"});
            if (ext != ".mkv") argv.insert(argv.end(), {"-tag:v", "hvc1"});
        }
        break;
    case VideoCodec::Hap: argv.insert(argv.end(), {"-format", "hap"}); break;
    case VideoCodec::HapAlpha: argv.insert(argv.end(), {"-format", "hap_alpha"}); break;
    case VideoCodec::HapQ: argv.insert(argv.end(), {"-format", "hap_q"}); break;
    case VideoCodec::DnxHr: argv.insert(argv.end(), {"-profile:v", "dnxhr_hq"}); break;
    case VideoCodec::ProRes: argv.insert(argv.end(), {"-profile:v", "3"}); break;
    case VideoCodec::ProRes4444: argv.insert(argv.end(), {"-profile:v", "4444"}); break;
    case VideoCodec::Vp9: argv.insert(argv.end(), {"-row-mt", "1", "-deadline", "good", "-cpu-used", "4"}); break;
    case VideoCodec::Png: break;
    }
    if (codec.rateControl) {
        if (!r.encode.bitrate.empty()) {
            argv.insert(argv.end(), {"-b:v", r.encode.bitrate});
            if (r.encode.crf >= 0) argv.insert(argv.end(), {"-crf", std::to_string(r.encode.crf)});
        } else {
            const int crf = r.encode.crf >= 0 ? r.encode.crf : r.codec == VideoCodec::Vp9 ? 30 : r.codec == VideoCodec::H265 ? 22 : 18;
            argv.insert(argv.end(), {"-crf", std::to_string(crf)});
            if (r.codec == VideoCodec::Vp9) argv.insert(argv.end(), {"-b:v", "0"});
        }
    }
    argv.insert(argv.end(), {"-pix_fmt", pixelFormat});
    // Every frame keeps the timestamp it came with.
    argv.insert(argv.end(), {"-fps_mode", "passthrough", "-enc_time_base", "-1"});
    if (IsYuv(pixelFormat)) {
        // Primaries and transfer describe the colours, which the conversion keeps. The matrix and
        // range tags are true only when the conversion above used them: an RGB-coded input ("gbr")
        // or an unknown matrix gets the scale filter's defaults, untagged.
        const std::string primaries = PrimariesOption(carried.colourPrimaries);
        const std::string transfer = TransferOption(carried.colourTransfer);
        if (!primaries.empty()) argv.insert(argv.end(), {"-color_primaries", primaries});
        if (!transfer.empty()) argv.insert(argv.end(), {"-color_trc", transfer});
        if (*matrix) {
            argv.insert(argv.end(), {"-colorspace", carried.colourSpace});
            if (carried.colourRange == "tv" || carried.colourRange == "pc")
                argv.insert(argv.end(), {"-color_range", carried.colourRange});
        }
    }
    if (audio) {
        const bool tempo = std::fabs(carried.audioTempo - 1.0) > 1e-6;
        if (tempo) argv.insert(argv.end(), {"-af", TempoFilter(carried.audioTempo)});
        const std::string how = AudioEncoder(ext, carried.audioCodec, carried.audioCut || tempo, r.codec);
        argv.insert(argv.end(), {"-c:a", how});
        if (how == "aac") argv.insert(argv.end(), {"-b:a", "192k"});
        if (how == "libopus") argv.insert(argv.end(), {"-b:a", "160k"});
    }
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") argv.insert(argv.end(), {"-movflags", "+faststart"});
    argv.insert(argv.end(), r.encode.extraArgs.begin(), r.encode.extraArgs.end());
    argv.push_back("file:" + output);
    return argv;
}

bool VideoSink::Begin(std::string* error) {
    if (!MayWriteOutput(request.path, request.overwrite, error)) return false;
    if (!folder.Create(request.path, error)) return false;
    temp = folder.File(fs::path(request.path).filename().string());

    if (request.timestamps.empty()) {
        RateFraction(request.fps, &tickDen, &tickNum);  // ticks of 1/fps
    } else {
        tickNum = request.timeBaseNum;
        tickDen = request.timeBaseDen;
    }
    std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-f", "ivf", "-i", "pipe:0"};
    const std::vector<std::string> rest = EncoderArguments(request, temp);
    argv.insert(argv.end(), rest.begin(), rest.end());
    std::string why;
    if (!child.Start(argv, ChildProcess::Pipe::ToChild, &why)) {
        if (error) *error = FfmpegNotInstalled(argv[0], "cannot encode '" + request.path + "': " + why);
        Abort();
        return false;
    }
    childSlot = CleanupTable::AddChild(child.Pid());
    // IVF header: raw RGBA frames of our size, time base tickNum/tickDen seconds.
    std::vector<unsigned char> header = {'D', 'K', 'I', 'F'};
    PutLE(&header, 0, 2);
    PutLE(&header, 32, 2);
    header.insert(header.end(), {'R', 'G', 'B', 'A'});
    PutLE(&header, static_cast<std::uint64_t>(request.width), 2);
    PutLE(&header, static_cast<std::uint64_t>(request.height), 2);
    PutLE(&header, static_cast<std::uint64_t>(tickDen), 4);
    PutLE(&header, static_cast<std::uint64_t>(tickNum), 4);
    PutLE(&header, 0, 4);
    PutLE(&header, 0, 4);
    if (!child.WriteAll(header.data(), header.size())) {
        const int code = WaitForChild();
        if (error) *error = Failure(code);
        Abort();
        return false;
    }
    return true;
}

std::int64_t VideoSink::TimestampOf(std::int64_t frame) const {
    const auto& ts = request.timestamps;
    if (ts.empty()) return frame;
    if (frame < static_cast<std::int64_t>(ts.size())) return ts[static_cast<size_t>(frame)];
    // Past the known times: keep the last spacing.
    const std::int64_t step = ts.size() > 1 ? ts.back() - ts[ts.size() - 2] : 1;
    // With times 0, 100, 250 the last spacing is 150, so frame 3 gets 400 and frame 4 gets 550. A
    // single known time leaves no spacing to repeat, and steps of one tick are used.
    return ts.back() + (frame - static_cast<std::int64_t>(ts.size()) + 1) * step;
}

bool VideoSink::Write(const Image& premultiplied, std::string* error) {
    std::vector<unsigned char> frameHeader;
    PutLE(&frameHeader, premultiplied.ByteSize(), 4);
    PutLE(&frameHeader, static_cast<std::uint64_t>(TimestampOf(count)), 8);
    // Opaque codecs get the picture over black, which premultiplied colour already is;
    // codecs with alpha get straight colour, as video tools expect (an opaque frame is both).
    bool ok = child.WriteAll(frameHeader.data(), frameHeader.size());
    if (ok) {
        ok = VideoCodecHasAlpha(request.codec) && !premultiplied.AllOpaque()
                 ? child.WriteAll(premultiplied.Unpremultiplied().Data(), premultiplied.ByteSize())
                 : child.WriteAll(premultiplied.Data(), premultiplied.ByteSize());
    }
    if (ok) {
        ++count;
        return true;
    }
    const int code = WaitForChild();
    if (error) *error = Failure(code);
    Abort();
    return false;
}

int VideoSink::WaitForChild() {
    // Out of the table before it is reaped: its number may then belong to another process.
    CleanupTable::Forget(childSlot);
    childSlot = -1;
    return child.Wait();
}

bool VideoSink::Finish(std::string* error) {
    const int code = WaitForChild();
    if (code != 0) {
        if (error) *error = Failure(code);
        Abort();
        return false;
    }
    if (!CheckComplete(error)) {
        Abort();
        return false;
    }
    if (!MayWriteOutput(request.path, request.overwrite, error)) {
        Abort();
        return false;
    }
    std::error_code ec;
    fs::rename(temp, request.path, ec);
    if (ec) {
        if (error) *error = "cannot move the finished video to '" + request.path + "': " + ec.message();
        Abort();
        return false;
    }
    temp.clear();
    folder.Remove();
    return true;
}

void VideoSink::Abort() {
    CleanupTable::Forget(childSlot);
    childSlot = -1;
    child.Kill();
    folder.Remove();
    temp.clear();
}

bool VideoSink::CheckComplete(std::string* error) const {
    // ffmpeg can end with success after the disk filled up under its buffered writes, so the
    // file is read back: every frame must be there.
    const std::vector<std::string> argv = {FfprobeProgram(), "-v", "error", "-select_streams", "v:0", "-count_packets",
                                           "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", "file:" + temp};
    std::string out, errText, why;
    const int code = ChildProcess::Run(argv, &out, &errText, &why);
    if (code < 0 && !why.empty()) return true;  // no ffprobe to ask: trust ffmpeg
    // The answer is a bare number such as "250". A failed run gives -1, which cannot equal the
    // frame count and is reported as unreadable.
    const long long packets = code == 0 ? std::atoll(out.c_str()) : -1;
    if (packets == count) return true;
    if (error) {
        *error = "ffmpeg failed to encode '" + request.path + "': the written file is incomplete (" +
                 (packets < 0 ? std::string("unreadable") : std::to_string(packets) + " of " + std::to_string(count) + " frames") +
                 ")";
        std::error_code ec;
        // A temporary name without a folder has an empty parent path, so the current directory is
        // asked for its free space. Less than 64 KiB is reported as a full disk.
        const fs::space_info space = fs::space(fs::path(temp).parent_path().empty() ? fs::path(".") : fs::path(temp).parent_path(), ec);
        if (!ec && space.available < 64 * 1024) *error += ": No space left on device";
        if (!errText.empty()) *error += "\n" + errText;
    }
    return false;
}

// A negative code stands for a child that did not exit by itself. The end of ffmpeg's error output
// follows on a new line when there is some.
std::string VideoSink::Failure(int code) const {
    std::string text = "ffmpeg failed to encode '" + request.path + "'" +
                       (code >= 0 ? " (exit " + std::to_string(code) + ")" : " (killed)");
    const std::string tail = child.ErrorTail();
    return tail.empty() ? text : text + ":\n" + tail;
}
