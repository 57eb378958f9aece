#include "hostkit/VideoIO.h"

#include "hostkit/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FormatFps(double fps) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.10g", fps);
    return buf;
}

std::string NotInstalled(const std::string& program, const std::string& why) {
    return why + " (video needs ffmpeg: on Debian 'apt-get install ffmpeg'; FXHOST_FFMPEG and FXHOST_FFPROBE "
                 "can name other programs; running '" + program + "')";
}

// "30000/1001" or "25" to frames per second; 0 when absent or nonsense.
double ParseRate(const std::string& text) {
    const size_t slash = text.find('/');
    char* end = nullptr;
    const double num = std::strtod(text.c_str(), &end);
    if (slash == std::string::npos) return std::isfinite(num) && num > 0 ? num : 0.0;
    const double den = std::strtod(text.c_str() + slash + 1, &end);
    if (!(den > 0) || !(num > 0)) return 0.0;
    return num / den;
}

std::string JsonText(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return "";
    const auto& v = j.at(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}

class StillSource : public FrameSource {
public:
    explicit StillSource(Image picture, const std::string& what) : image(std::move(picture)) {
        info.width = image.Width();
        info.height = image.Height();
        info.endless = true;
        info.description = what;
    }
    bool Next(Image* out, std::string*) override {
        *out = image;
        return true;
    }

private:
    Image image;
};

class DemoSource : public FrameSource {
public:
    DemoSource(DemoScene::Kind k, int w, int h, double fps) : kind(k) {
        info.width = w;
        info.height = h;
        info.fps = fps;
        info.endless = true;
        info.description = DemoScene::Name(kind) + " " + std::to_string(w) + "x" + std::to_string(h);
        if (kind == DemoScene::Kind::Still) still = DemoScene::RenderStill(w, h);
    }
    bool Next(Image* out, std::string*) override {
        if (kind == DemoScene::Kind::Still) {
            *out = still;
        } else {
            *out = DemoScene::RenderFigure(info.width, info.height, static_cast<double>(frame) / info.fps);
        }
        ++frame;
        return true;
    }

private:
    DemoScene::Kind kind;
    Image still;
    std::int64_t frame = 0;
};

class SequenceSource : public FrameSource {
public:
    SequenceSource(FramePattern p, std::int64_t firstNumber, Image firstFrame) : pattern(std::move(p)), next(firstNumber) {
        first = std::move(firstFrame);
        info.width = first.Width();
        info.height = first.Height();
        std::int64_t count = 0;
        while (IsFile(pattern.At(firstNumber + count))) ++count;
        info.frameCount = count;
        info.description = "PNG sequence of " + std::to_string(count) + " frames";
    }
    bool Next(Image* out, std::string* error) override {
        if (haveFirst) {
            haveFirst = false;
            ++next;
            *out = std::move(first);
            return true;
        }
        const std::string path = pattern.At(next);
        if (!IsFile(path)) return false;
        ++next;
        Image frame;
        if (!Image::ReadPng(path, &frame, error)) return false;
        if (frame.Width() != info.width || frame.Height() != info.height) {
            if (error) {
                *error = "'" + path + "' is " + std::to_string(frame.Width()) + "x" + std::to_string(frame.Height()) +
                         " but the sequence started at " + std::to_string(info.width) + "x" + std::to_string(info.height);
            }
            return false;
        }
        *out = std::move(frame);
        return true;
    }

private:
    FramePattern pattern;
    std::int64_t next;
    Image first;
    bool haveFirst = true;
};

class VideoSource : public FrameSource {
public:
    bool Open(const std::string& path, const VideoProbe& probe, std::string* error) {
        info.width = probe.width;
        info.height = probe.height;
        info.fps = probe.fps;
        info.frameCount = probe.frameCount;
        info.description = "video " + std::to_string(probe.width) + "x" + std::to_string(probe.height) + " at " +
                           FormatFps(probe.fps) + " fps";
        source = path;
        // "file:" keeps ffmpeg from reading a name as a protocol or an option.
        const std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-i", "file:" + path,
                                               "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
        std::string why;
        if (!child.Start(argv, ChildProcess::Pipe::FromChild, &why)) {
            if (error) *error = NotInstalled(argv[0], "cannot decode '" + path + "': " + why);
            return false;
        }
        return true;
    }
    bool Next(Image* out, std::string* error) override {
        if (finished) return false;
        Image frame(info.width, info.height);
        const size_t got = child.ReadUpTo(frame.Data(), frame.ByteSize());
        if (got == frame.ByteSize()) {
            *out = std::move(frame);
            return true;
        }
        finished = true;
        const int code = child.Wait();
        if (code != 0 || got != 0) {
            if (error) {
                *error = "ffmpeg could not decode '" + source + "'" +
                         (code != 0 ? " (exit " + std::to_string(code) + ")" : " (a frame was cut short)");
                const std::string tail = child.ErrorTail();
                if (!tail.empty()) *error += ":\n" + tail;
            }
        }
        return false;
    }

private:
    ChildProcess child;
    std::string source;
    bool finished = false;
};

class PngSink : public FrameSink {
public:
    explicit PngSink(std::string p) : path(std::move(p)) {}
    bool Write(const Image& premultiplied, std::string*) override {
        last = premultiplied;
        return true;
    }
    bool Finish(std::string* error) override {
        if (last.Empty()) {
            if (error) *error = "no frame was rendered for '" + path + "'";
            return false;
        }
        last.Unpremultiply();
        return last.WritePng(path, error);
    }
    void Abort() override { last = Image(); }
    std::string Describe() const override { return path; }

private:
    std::string path;
    Image last;
};

class SequenceSink : public FrameSink {
public:
    SequenceSink(FramePattern p, std::string text) : pattern(std::move(p)), patternText(std::move(text)) {}
    ~SequenceSink() override { Abort(); }

    bool Begin(std::string* error) {
        hidden = pattern.Folder() + ".fxhost-frames-" + std::to_string(getpid());
#ifdef _WIN32
        const int made = _mkdir(hidden.c_str());
#else
        const int made = mkdir(hidden.c_str(), 0755);
#endif
        if (made != 0) {
            if (error) *error = "cannot write into the folder of '" + patternText + "': " + std::strerror(errno);
            hidden.clear();
            return false;
        }
        return true;
    }
    bool Write(const Image& premultiplied, std::string* error) override {
        const std::string name = pattern.FileAt(count);
        if (!premultiplied.Unpremultiplied().WritePng(hidden + "/" + name, error)) return false;
        names.push_back(name);
        ++count;
        return true;
    }
    bool Finish(std::string* error) override {
        for (const std::string& name : names) {
            const std::string from = hidden + "/" + name;
            const std::string to = pattern.Folder() + name;
            if (std::rename(from.c_str(), to.c_str()) != 0) {
                if (error) *error = "cannot move '" + from + "' to '" + to + "': " + std::strerror(errno);
                Abort();
                return false;
            }
        }
        names.clear();
        std::remove(hidden.c_str());
        hidden.clear();
        return true;
    }
    void Abort() override {
        if (hidden.empty()) return;
        for (const std::string& name : names) std::remove((hidden + "/" + name).c_str());
        names.clear();
        std::remove(hidden.c_str());
        hidden.clear();
    }
    std::string Describe() const override {
        return patternText + " (" + std::to_string(count) + " file" + (count == 1 ? "" : "s") + ")";
    }

private:
    FramePattern pattern;
    std::string patternText;
    std::string hidden;
    std::vector<std::string> names;
    std::int64_t count = 0;
};

class VideoSink : public FrameSink {
public:
    explicit VideoSink(const SinkRequest& r) : request(r) {}
    ~VideoSink() override { Abort(); }

    bool Begin(std::string* error) {
        const std::string ext = FileExtension(request.path);
        const std::string base = BaseOf(request.path);
        const std::string stem = base.substr(0, base.size() - ext.size());
        temp = FolderOf(request.path) + "." + stem + ".part" + std::to_string(getpid()) + ext;

        std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-y", "-f", "rawvideo",
                                         "-pix_fmt", "rgba", "-s",
                                         std::to_string(request.width) + "x" + std::to_string(request.height),
                                         "-framerate", FormatFps(request.fps), "-i", "pipe:0", "-an"};
        switch (request.codec) {
        case VideoCodec::H264:
            // yuv420p wants even sides: pad by one black row or column when needed.
            argv.insert(argv.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "veryfast",
                                     "-crf", "18", "-pix_fmt", "yuv420p"});
            break;
        case VideoCodec::ProRes4444:
            argv.insert(argv.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
            break;
        case VideoCodec::Png:
            argv.insert(argv.end(), {"-c:v", "png", "-pix_fmt", "rgba"});
            break;
        }
        if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") argv.insert(argv.end(), {"-movflags", "+faststart"});
        argv.push_back("file:" + temp);
        std::string why;
        if (!child.Start(argv, ChildProcess::Pipe::ToChild, &why)) {
            if (error) *error = NotInstalled(argv[0], "cannot encode '" + request.path + "': " + why);
            temp.clear();
            return false;
        }
        return true;
    }
    bool Write(const Image& premultiplied, std::string* error) override {
        // Opaque codecs get the picture over black, which premultiplied colour already is;
        // codecs with alpha get straight colour, as video tools expect.
        const bool ok = VideoCodecHasAlpha(request.codec) ? child.WriteAll(premultiplied.Unpremultiplied().Data(),
                                                                          premultiplied.ByteSize())
                                                          : child.WriteAll(premultiplied.Data(), premultiplied.ByteSize());
        if (ok) {
            ++count;
            return true;
        }
        const int code = child.Wait();
        if (error) *error = Failure(code);
        Abort();
        return false;
    }
    bool Finish(std::string* error) override {
        const int code = child.Wait();
        if (code != 0) {
            if (error) *error = Failure(code);
            Abort();
            return false;
        }
        if (std::rename(temp.c_str(), request.path.c_str()) != 0) {
            if (error) *error = "cannot move the finished video to '" + request.path + "': " + std::strerror(errno);
            Abort();
            return false;
        }
        temp.clear();
        return true;
    }
    void Abort() override {
        child.Kill();
        if (!temp.empty()) std::remove(temp.c_str());
        temp.clear();
    }
    std::string Describe() const override { return request.path; }

private:
    std::string Failure(int code) const {
        std::string text = "ffmpeg failed to encode '" + request.path + "'" +
                           (code >= 0 ? " (exit " + std::to_string(code) + ")" : " (killed)");
        const std::string tail = child.ErrorTail();
        return tail.empty() ? text : text + ":\n" + tail;
    }

    SinkRequest request;
    ChildProcess child;
    std::string temp;
    std::int64_t count = 0;
};

}  // namespace

bool FramePattern::Parse(const std::string& pattern, FramePattern* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "bad frame pattern '" + pattern + "': " + why;
        return false;
    };
    FramePattern p;
    p.folder = FolderOf(pattern);
    const std::string name = BaseOf(pattern);
    if (p.folder.find('%') != std::string::npos) return fail("the counter must be in the file name, not the folder");
    bool found = false;
    std::string* part = &p.prefix;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string width;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) width += name[j++];
        if (j >= name.size() || name[j] != 'd') return fail("only %d or %0Nd counters are understood, e.g. frames/%04d.png");
        if (found) return fail("it has more than one counter");
        if (width.size() > 2 || (!width.empty() && std::atoi(width.c_str()) > 12))
            return fail("counter width must be at most 12 digits");
        p.digits = width.empty() ? 0 : std::atoi(width.c_str());
        found = true;
        part = &p.suffix;
        i = j;
    }
    if (!found) return fail("it has no %d counter");
    *out = p;
    return true;
}

std::string FramePattern::FileAt(std::int64_t number) const {
    std::string digitsText = std::to_string(number < 0 ? -number : number);
    if (static_cast<int>(digitsText.size()) < digits) digitsText.insert(0, digits - digitsText.size(), '0');
    return prefix + (number < 0 ? "-" : "") + digitsText + suffix;
}

std::string FramePattern::At(std::int64_t number) const {
    return folder + FileAt(number);
}

std::string FfmpegProgram() {
    const char* p = std::getenv("FXHOST_FFMPEG");
    return p && *p ? p : "ffmpeg";
}

std::string FfprobeProgram() {
    const char* p = std::getenv("FXHOST_FFPROBE");
    return p && *p ? p : "ffprobe";
}

bool ProbeVideo(const std::string& path, VideoProbe* out, std::string* error) {
    const std::vector<std::string> argv = {
        FfprobeProgram(), "-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=width,height,r_frame_rate,avg_frame_rate,nb_frames,duration:stream_side_data=rotation:format=duration",
        "-of", "json", "-i", "file:" + path};
    std::string text, errText, why;
    const int code = ChildProcess::Run(argv, &text, &errText, &why);
    if (code < 0 && !why.empty()) {
        if (error) *error = NotInstalled(argv[0], "cannot read '" + path + "': " + why);
        return false;
    }
    if (code != 0) {
        if (error) *error = "cannot read '" + path + "' as a video" + (errText.empty() ? "" : ": " + errText);
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("streams") || !j["streams"].is_array() || j["streams"].empty()) {
        if (error) *error = "'" + path + "' has no video stream";
        return false;
    }
    const nlohmann::json& s = j["streams"][0];
    VideoProbe probe;
    probe.width = s.value("width", 0);
    probe.height = s.value("height", 0);
    if (probe.width <= 0 || probe.height <= 0) {
        if (error) *error = "'" + path + "' has a video stream without a picture size";
        return false;
    }
    probe.fps = ParseRate(JsonText(s, "avg_frame_rate"));
    if (probe.fps <= 0.0 || probe.fps > 1000.0) probe.fps = ParseRate(JsonText(s, "r_frame_rate"));
    if (probe.fps <= 0.0 || probe.fps > 1000.0) probe.fps = 30.0;
    const std::string frames = JsonText(s, "nb_frames");
    if (!frames.empty()) probe.frameCount = std::strtoll(frames.c_str(), nullptr, 10);
    if (probe.frameCount <= 0) {
        std::string duration = JsonText(s, "duration");
        if (duration.empty() && j.contains("format")) duration = JsonText(j["format"], "duration");
        const double seconds = std::strtod(duration.c_str(), nullptr);
        probe.frameCount = seconds > 0.0 ? static_cast<std::int64_t>(std::llround(seconds * probe.fps)) : -1;
    }
    // ffmpeg turns pictures by their rotation tag while decoding, so the delivered size swaps.
    if (s.contains("side_data_list") && s["side_data_list"].is_array()) {
        for (const auto& side : s["side_data_list"]) {
            if (!side.contains("rotation") || !side["rotation"].is_number()) continue;
            const int quarter = static_cast<int>(std::lround(side["rotation"].get<double>() / 90.0));
            if (quarter % 2 != 0) std::swap(probe.width, probe.height);
        }
    }
    *out = probe;
    return true;
}

std::string FileExtension(const std::string& path) {
    const std::string base = BaseOf(path);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = base.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

OutputKind ClassifyOutput(const std::string& path) {
    if (FileExtension(path) == ".png") return FramePattern::Looks(path) ? OutputKind::PngSequence : OutputKind::Png;
    return OutputKind::Video;
}

bool ParseVideoCodec(const std::string& name, VideoCodec* out, std::string* error) {
    if (name == "h264") {
        *out = VideoCodec::H264;
    } else if (name == "prores4444") {
        *out = VideoCodec::ProRes4444;
    } else if (name == "png") {
        *out = VideoCodec::Png;
    } else {
        if (error) *error = "unknown --codec '" + name + "'; codecs are: h264, prores4444, png";
        return false;
    }
    return true;
}

std::string VideoCodecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264: return "h264";
    case VideoCodec::ProRes4444: return "prores4444";
    case VideoCodec::Png: return "png";
    }
    return "?";
}

bool VideoCodecHasAlpha(VideoCodec codec) {
    return codec != VideoCodec::H264;
}

std::unique_ptr<FrameSource> OpenFrameSource(const SourceRequest& request, OpenStatus* status, std::string* error) {
    auto fail = [&](OpenStatus s, const std::string& text) {
        *status = s;
        if (error) *error = text;
        return nullptr;
    };
    *status = OpenStatus::Ok;
    const std::string& spec = request.spec;
    if (DemoScene::IsDemoSpec(spec)) {
        DemoScene::Kind kind;
        std::string why;
        if (!DemoScene::Parse(spec, &kind, &why)) return fail(OpenStatus::BadRequest, why);
        const int w = request.width > 0 ? request.width : DemoScene::DefaultWidth(kind);
        const int h = request.height > 0 ? request.height : DemoScene::DefaultHeight(kind);
        return std::make_unique<DemoSource>(kind, w, h, request.fps > 0 ? request.fps : 30.0);
    }
    if (FramePattern::Looks(spec)) {
        FramePattern pattern;
        std::string why;
        if (!FramePattern::Parse(spec, &pattern, &why)) return fail(OpenStatus::BadRequest, why);
        // Like ffmpeg, a sequence may start at any number from 0 to 4.
        for (std::int64_t first = 0; first <= 4; ++first) {
            if (!IsFile(pattern.At(first))) continue;
            Image image;
            if (!Image::ReadPng(pattern.At(first), &image, &why)) return fail(OpenStatus::Failed, why);
            return std::make_unique<SequenceSource>(pattern, first, std::move(image));
        }
        return fail(OpenStatus::NotFound,
                    "input sequence not found: no file '" + pattern.At(0) + "' or '" + pattern.At(1) + "'");
    }
    if (FileExtension(spec) == ".png") {
        if (!IsFile(spec)) return fail(OpenStatus::NotFound, "input image not found: " + spec);
        Image image;
        std::string why;
        if (!Image::ReadPng(spec, &image, &why)) return fail(OpenStatus::Failed, why);
        return std::make_unique<StillSource>(std::move(image), "PNG " + spec);
    }
    if (!IsFile(spec)) return fail(OpenStatus::NotFound, "input file not found: " + spec);
    VideoProbe probe;
    std::string why;
    if (!ProbeVideo(spec, &probe, &why)) return fail(OpenStatus::Failed, why);
    auto video = std::make_unique<VideoSource>();
    if (!video->Open(spec, probe, &why)) return fail(OpenStatus::Failed, why);
    return video;
}

std::unique_ptr<FrameSink> OpenFrameSink(const SinkRequest& request, std::string* error) {
    switch (ClassifyOutput(request.path)) {
    case OutputKind::Png:
        return std::make_unique<PngSink>(request.path);
    case OutputKind::PngSequence: {
        FramePattern pattern;
        if (!FramePattern::Parse(request.path, &pattern, error)) return nullptr;
        auto sink = std::make_unique<SequenceSink>(pattern, request.path);
        if (!sink->Begin(error)) return nullptr;
        return sink;
    }
    case OutputKind::Video: {
        auto sink = std::make_unique<VideoSink>(request);
        if (!sink->Begin(error)) return nullptr;
        return sink;
    }
    }
    return nullptr;
}
