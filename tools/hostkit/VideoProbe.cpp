/*
 * Runs ffprobe on a video and turns its JSON answer into a VideoProbe. ProbeVideo() fills a local
 * probe step by step and copies it out at the very end, so a failed call leaves the caller's probe
 * untouched. The order matters: the declared frame count is saved before packet timestamps may
 * replace it, and comparing the two reveals a file cut short. A missing rate, frame count or
 * colour tag gets a fallback, whereas a missing video stream, a missing size or an odd rotation is
 * an error. The remaining functions name the programs to run and judge pixel formats.
 */
#include "hostkit/VideoProbe.h"

#include "hostkit/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// "30000/1001" or "25" to a fraction; false when absent or nonsense.
bool ParseFraction(const std::string& text, long long* num, long long* den, char separator = '/') {
    const size_t slash = text.find(separator);
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // Text without a separator is a whole number over 1, so "25" becomes 25/1.
    const long long d = slash == std::string::npos ? 1 : std::strtoll(text.c_str() + slash + 1, &end, 10);
    // "0/0", "N/A" and empty text all parse to zero and are refused here, with *num and *den left
    // as they were.
    if (n <= 0 || d <= 0) return false;
    *num = n;
    *den = d;
    return true;
}

// ffprobe gives some numbers as JSON strings and others as plain numbers. Both come back as text,
// so callers parse one form; a missing key or any other type gives "".
std::string JsonText(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return "";
    const auto& v = j.at(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}

// Placeholder words for an unset colour tag become "", so callers have a single value to test for.
std::string Tag(const nlohmann::json& s, const char* key) {
    const std::string v = JsonText(s, key);
    return v == "unknown" || v == "reserved" || v == "unspecified" ? "" : v;
}

// Sorted packet timestamps of one stream, from the first; false when some packet has none.
bool ReadTimestamps(const nlohmann::json& packets, int streamIndex, std::vector<std::int64_t>* out) {
    if (!packets.is_array()) return false;
    std::vector<std::int64_t> pts;
    for (const auto& p : packets) {
        if (!p.is_object() || !p.contains("stream_index") || !p["stream_index"].is_number_integer() ||
            p["stream_index"].get<std::int64_t>() != streamIndex)
            continue;
        // One packet without a time spoils the whole list, because a timestamp's position in it
        // serves as the frame number.
        if (!p.contains("pts") || !p["pts"].is_number_integer()) return false;  // "N/A"
        pts.push_back(p["pts"].get<std::int64_t>());
    }
    if (pts.empty()) return false;
    // Packets arrive in decoding order, which differs from display order when frames are predicted
    // from later ones: 0, 3, 1, 2 must become 0, 1, 2, 3. Dropping duplicates afterwards leaves no
    // gap of zero.
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // Times are made relative to the earliest one, so 900, 1800, 2700 become 0, 900, 1800.
    const std::int64_t first = pts.front();
    for (std::int64_t& p : pts) p -= first;
    *out = std::move(pts);
    return true;
}

// Spacing that strays more than 10 % from the typical one: a phone's variable rate, not jitter
// of one time-base tick.
bool Variable(const std::vector<std::int64_t>& ts) {
    // Two timestamps make a single gap, with nothing to compare it to.
    if (ts.size() < 3) return false;
    std::vector<std::int64_t> gaps;
    for (size_t i = 1; i < ts.size(); ++i) gaps.push_back(ts[i] - ts[i - 1]);
    std::vector<std::int64_t> sorted = gaps;
    // Puts the median in its place without a full sort; for an even number of gaps it is the upper
    // of the two middle ones.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    // The tolerance never falls below 1.5 ticks. With a median of 10, a gap of 11 passes and one
    // of 12 makes the rate variable; with a median of 3000, gaps may stray by 300.
    for (std::int64_t g : gaps)
        if (std::fabs(static_cast<double>(g) - median) > std::max(1.5, 0.1 * median)) return true;
    return false;
}

}  // namespace

std::string FfmpegProgram() {
    const char* p = std::getenv("FXHOST_FFMPEG");
    // A variable that is set but empty counts as not set.
    return p && *p ? p : "ffmpeg";
}

std::string FfprobeProgram() {
    const char* p = std::getenv("FXHOST_FFPROBE");
    return p && *p ? p : "ffprobe";
}

std::string FfmpegNotInstalled(const std::string& program, const std::string& why) {
    return why + " (video needs ffmpeg: on Debian 'apt-get install ffmpeg'; FXHOST_FFMPEG and FXHOST_FFPROBE "
                 "can name other programs; running '" + program + "')";
}

bool PixelFormatIsOpaque(const std::string& f) {
    auto starts = [&](const char* prefix) { return f.rfind(prefix, 0) == 0; };
    // Formats with alpha must be ruled out first, since "yuva420p" also begins with "yuv" and
    // would pass the next test.
    if (starts("yuva") || starts("gbrap") || starts("ya")) return false;
    if (starts("yuv") || starts("nv") || starts("gray") || starts("gbrp") || starts("rgb24") || starts("bgr24") ||
        starts("rgb48") || starts("bgr48") || starts("p010") || starts("p012") || starts("p016") || starts("p210") ||
        starts("p216") || starts("p410") || starts("p416") || starts("yuyv") || starts("uyvy") || starts("yvyu") ||
        starts("y210") || starts("y212"))
        return true;
    // These are compared as whole names. A format found in none of the lists, "rgba" for example,
    // is reported as not opaque.
    return f == "0rgb" || f == "rgb0" || f == "0bgr" || f == "bgr0" || f == "x2rgb10le" || f == "x2bgr10le" ||
           f == "rgb565le" || f == "rgb555le" || f == "bgr565le" || f == "bgr555le";
}

namespace {

// The last count non-empty lines of a program's messages.
std::string LastLines(const std::string& text, int count) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    // Of five lines with a count of 3, the output starts at index 2. The sizes are compared before
    // subtracting because an unsigned difference would wrap around when there are fewer lines than
    // asked for.
    for (size_t i = lines.size() > static_cast<size_t>(count) ? lines.size() - count : 0; i < lines.size(); ++i)
        out += (out.empty() ? "" : "\n") + lines[i];
    return out;
}

}  // namespace

bool ProbeVideo(const std::string& path, VideoProbe* out, std::string* error, bool withTimestamps) {
    // One run answers everything: the streams, the container's duration and, when asked for, every
    // packet's time (a demux of the whole file, no decoding), so the file is opened once.
    std::string entries =
        "stream=index,codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames,duration,time_base,"
        "pix_fmt,bits_per_raw_sample,sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries"
        ":stream_side_data=rotation:format=duration";
    if (withTimestamps) entries += ":packet=stream_index,pts";
    // The "file:" prefix keeps a path with a colon in it from being read as a protocol name. With
    // "-v error" ffprobe prints errors only, so the check for a short file below can take any
    // message as a sign of trouble.
    const std::vector<std::string> argv = {FfprobeProgram(), "-v", "error", "-show_entries", entries,
                                           "-of", "json=compact=1", "-i", "file:" + path};
    std::string text, errText, why;
    const int code = ChildProcess::Run(argv, &text, &errText, &why);
    // A negative code with a reason is reported as a program that could not be run; other nonzero
    // codes are reported as a file that ffprobe could not read.
    if (code < 0 && !why.empty()) {
        if (error) *error = FfmpegNotInstalled(argv[0], "cannot read '" + path + "': " + why);
        return false;
    }
    if (code != 0) {
        if (error) *error = "cannot read '" + path + "' as a video" + (errText.empty() ? "" : ": " + errText);
        return false;
    }
    // With exceptions turned off, malformed output yields a discarded value, which then ends in
    // the "no video stream" error.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json* video = nullptr;
    VideoProbe probe;
    if (!j.is_discarded() && j.contains("streams") && j["streams"].is_array()) {
        for (const auto& s : j["streams"]) {
            const std::string type = s.value("codec_type", "");
            // The first video stream wins. The pointer refers into `j`, which must stay alive and
            // unchanged while the stream is being read.
            if (type == "video" && !video) video = &s;
            if (type == "audio" && !probe.hasAudio) {
                probe.hasAudio = true;
                probe.audioCodec = s.value("codec_name", "");
            }
        }
    }
    if (!video) {
        if (error) *error = "'" + path + "' has no video stream";
        return false;
    }
    const nlohmann::json& s = *video;
    probe.width = s.value("width", 0);
    probe.height = s.value("height", 0);
    if (probe.width <= 0 || probe.height <= 0) {
        if (error) *error = "'" + path + "' has a video stream without a picture size";
        return false;
    }
    long long num = 0, den = 1;
    // The average rate is preferred, and the other is tried when it is absent or unusable. A rate
    // above 1000 fps, such as 90000/1, or a part too large for an int is passed over too.
    for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
        if (!ParseFraction(JsonText(s, key), &num, &den)) continue;
        const double fps = static_cast<double>(num) / den;
        if (fps > 1000.0 || num > 0x7fffffff || den > 0x7fffffff) continue;
        probe.fps = fps;
        probe.rateNum = static_cast<int>(num);
        probe.rateDen = static_cast<int>(den);
        break;
    }
    // The rate and its fraction are set together so that they agree; the frame estimate below
    // multiplies by this rate.
    if (probe.fps <= 0.0) {
        probe.fps = 30.0;
        probe.rateNum = 30;
        probe.rateDen = 1;
    }
    const std::string frames = JsonText(s, "nb_frames");
    if (!frames.empty()) probe.frameCount = std::strtoll(frames.c_str(), nullptr, 10);
    probe.frameCountExact = probe.frameCount > 0;
    // Without a count in the header, the number of frames is estimated from the stream's duration,
    // or else the container's: 10.01 s at 30000/1001 gives 300. With no duration either, -1 stands
    // for unknown.
    if (probe.frameCount <= 0) {
        std::string duration = JsonText(s, "duration");
        if (duration.empty() && j.contains("format")) duration = JsonText(j["format"], "duration");
        const double seconds = std::strtod(duration.c_str(), nullptr);
        probe.frameCount = seconds > 0.0 ? static_cast<std::int64_t>(std::llround(seconds * probe.fps)) : -1;
    }
    probe.declaredFrames = probe.frameCount;
    probe.declaredExact = probe.frameCountExact;
    // An unset ratio such as "0:1" is refused by ParseFraction(), and the probe keeps its default.
    if (ParseFraction(JsonText(s, "sample_aspect_ratio"), &num, &den, ':') && num < 100000 && den < 100000) {
        probe.sarNum = static_cast<int>(num);
        probe.sarDen = static_cast<int>(den);
    }
    probe.pixelFormat = JsonText(s, "pix_fmt");
    const int bits = std::atoi(JsonText(s, "bits_per_raw_sample").c_str());
    probe.bitDepth = bits > 0 ? bits : 8;
    // The pixel format can raise the depth but not lower it: "yuv420p10le" contains "p10" and
    // gives 10 even when ffprobe reports no bits per sample.
    for (const char* deep : {"10", "12", "14", "16"})
        if (probe.pixelFormat.find(std::string("p") + deep) != std::string::npos) probe.bitDepth = std::max(probe.bitDepth, std::atoi(deep));
    probe.colourPrimaries = Tag(s, "color_primaries");
    probe.colourTransfer = Tag(s, "color_transfer");
    probe.colourSpace = Tag(s, "color_space");
    probe.colourRange = Tag(s, "color_range");
    // ffmpeg turns pictures by their rotation tag while decoding, so the delivered size swaps.
    if (s.contains("side_data_list") && s["side_data_list"].is_array()) {
        for (const auto& side : s["side_data_list"]) {
            if (!side.contains("rotation") || !side["rotation"].is_number()) continue;
            const double degrees = side["rotation"].get<double>();
            const bool sane = std::isfinite(degrees) && std::fabs(degrees) <= 360000.0;
            // A value that is not finite or is very large is not rounded, as the result might not
            // fit. For -90 the quarter is -1, stored below as ((-1 % 4 + 4) % 4) * 90 = 270; 450
            // gives 5 and is stored as 90.
            const int quarter = sane ? static_cast<int>(std::lround(degrees / 90.0)) : 0;
            // ffmpeg would turn such a picture by the nearest quarter turn and call it upright.
            if (!sane || std::fabs(degrees - 90.0 * quarter) > 0.01) {
                char text[32];
                std::snprintf(text, sizeof(text), "%g", degrees);
                if (error)
                    *error = "'" + path + "' is tagged to be turned by " + text +
                             " degrees; only quarter turns (0, 90, 180, 270) are supported: turn the video or "
                             "remove the tag first";
                return false;
            }
            // ffprobe reports the clip's "rotate" tag here as it stands (rotate=90 gives 90).
            probe.rotation = ((quarter % 4 + 4) % 4) * 90;
            // An odd number of quarter turns makes 1920x1080 into 1080x1920; a half turn keeps the
            // size.
            if (quarter % 2 != 0) std::swap(probe.width, probe.height);
        }
    }
    // Timestamps mean nothing without a time base, so they are read only when it is valid.
    if (ParseFraction(JsonText(s, "time_base"), &num, &den) && num <= 0x7fffffff && den <= 0x7fffffff) {
        probe.timeBaseNum = static_cast<int>(num);
        probe.timeBaseDen = static_cast<int>(den);
        if (withTimestamps && j.contains("packets") &&
            ReadTimestamps(j["packets"], s.contains("index") && s["index"].is_number_integer() ? s["index"].get<int>() : 0,
                           &probe.timestamps)) {
            probe.variableRate = Variable(probe.timestamps);
            // The number of distinct packet times replaces the declared count, which stays in
            // declaredFrames for the comparison below.
            probe.frameCount = static_cast<std::int64_t>(probe.timestamps.size());
            probe.frameCountExact = true;
        }
    }
    // Fewer packets than the header counts: a file cut short. A count estimated from the duration may
    // be a frame off, and is trusted only when ffprobe also says what is wrong.
    const bool fewerThanCounted = probe.declaredExact && probe.declaredFrames > probe.frameCount;
    // With 300 frames estimated, 299 found is accepted, and 298 counts as short only if ffprobe
    // printed an error. With 300 counted in the header, 299 is already short.
    const bool fewerThanEstimated = !probe.declaredExact && !errText.empty() && probe.declaredFrames > probe.frameCount + 1;
    // When no timestamps were read, both counts are still equal and nothing is reported. With 300
    // declared and 250 found, 50 are unreadable.
    if (probe.frameCountExact && (fewerThanCounted || fewerThanEstimated)) {
        probe.unreadableFrames = probe.declaredFrames - probe.frameCount;
        probe.readProblem = LastLines(errText, 3);
    }
    *out = probe;
    return true;
}
