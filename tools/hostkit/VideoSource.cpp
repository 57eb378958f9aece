#include "hostkit/VideoSource.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace {

std::string FormatFps(double fps) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.10g", fps);
    return buf;
}

std::string FormatSeconds(double seconds) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.6f", seconds);
    return buf;
}

}  // namespace

VideoSource::VideoSource(std::string p, const VideoProbe& pr) : path(std::move(p)), probe(pr) {
    info.width = probe.width;
    info.height = probe.height;
    info.fps = probe.fps;
    info.frameCount = probe.frameCount;
    info.timestamps = probe.timestamps;
    info.timeBaseNum = probe.timeBaseNum;
    info.timeBaseDen = probe.timeBaseDen;
    info.variableRate = probe.variableRate;
    info.description = "video " + std::to_string(probe.width) + "x" + std::to_string(probe.height) + " at " +
                       (probe.variableRate ? "a variable rate (" + FormatFps(probe.fps) + " fps on average)"
                                           : FormatFps(probe.fps) + " fps");
}

bool VideoSource::Start(double seconds, std::string* error) {
    std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin"};
    if (seconds > 0.0) argv.insert(argv.end(), {"-ss", FormatSeconds(seconds)});
    // "file:" keeps ffmpeg from reading a name as a protocol or an option.
    argv.insert(argv.end(), {"-i", "file:" + path, "-map", "0:v:0", "-fps_mode", "passthrough"});
    if (!filter.empty()) argv.insert(argv.end(), {"-vf", filter});
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    std::string why;
    if (!child.Start(argv, ChildProcess::Pipe::FromChild, &why)) {
        if (error) *error = FfmpegNotInstalled(argv[0], "cannot decode '" + path + "': " + why);
        return false;
    }
    return true;
}

bool VideoSource::SkipTo(std::int64_t frame, std::string* error) {
    if (child.Running()) child.Kill();
    finished = false;
    position = frame > 0 ? frame : 0;
    if (frame <= 0) return Start(0.0, error);
    // Half a frame early, so rounding cannot drop the wanted frame; ffmpeg decodes from the key
    // frame before and hands over only frames from the seek point on.
    const double halfFrame = 0.5 / (info.fps > 0.0 ? info.fps : 30.0);
    return Start(info.SecondsAt(frame) - halfFrame, error);
}

bool VideoSource::Next(Image* out, std::string* error) {
    if (finished) return false;
    if (!child.Running() && !SkipTo(0, error)) {
        finished = true;
        return false;
    }
    // The caller's picture is reused when it has the size: a fresh one per frame costs a clear and a
    // round of page faults.
    if (out->Width() != info.width || out->Height() != info.height) *out = Image(info.width, info.height);
    const size_t got = child.ReadUpTo(out->Data(), out->ByteSize());
    if (got == out->ByteSize()) {
        ++position;
        return true;
    }
    finished = true;
    const int code = child.Wait();
    if (code != 0 || got != 0) {
        if (error) {
            *error = "ffmpeg could not decode '" + path + "'" +
                     (code != 0 ? " (exit " + std::to_string(code) + ")" : " (a frame was cut short)");
            const std::string tail = child.ErrorTail();
            if (!tail.empty()) *error += ":\n" + tail;
        }
        return false;
    }
    // ffmpeg ends well after frames it could not decode, saying why. A count estimated from the
    // duration may be a frame off, and a clip cut without re-encoding holds packets that are decoded
    // but not shown, without a word from ffmpeg: neither is an error. (Packets the file declares but
    // does not hold are the probe's unreadableFrames, for the job to judge.)
    const std::int64_t expected = info.frameCount;
    const std::int64_t missing = expected - position;
    const std::string tail = child.ErrorTail(3);
    if (expected > 0 && !tail.empty() && (probe.frameCountExact ? missing > 0 : missing > 1)) {
        const std::string text = "'" + path + "' ended after " + std::to_string(position) + " of its " +
                                 std::to_string(expected) + " frames: " + std::to_string(missing) + " frame" +
                                 (missing == 1 ? "" : "s") + " could not be decoded; ffmpeg said:\n" + tail;
        if (!allowMissing) {
            if (error) *error = text + "\n(--allow-missing renders what could be read)";
            return false;
        }
        // Once per file: a live preview that loops the clip would say it again on every pass.
        static std::mutex mutex;
        static std::set<std::string> warned;
        const std::lock_guard<std::mutex> lock(mutex);
        if (warned.insert(path).second) std::fprintf(stderr, "fxhost: warning: %s\n", text.c_str());
    }
    return false;
}
