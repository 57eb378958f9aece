#pragma once

#include "hostkit/DemoScene.h"
#include "hostkit/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where frames come from and where they go: PNG pictures, numbered PNG sequences, video files
// (decoded and encoded by the ffmpeg program through pipes of raw RGBA) and the built-in demo scenes.

// A numbered file name with one printf-style counter, "%d" or "%04d" ("%%" is a literal percent).
class FramePattern {
public:
    // The counter must sit in the file name, not in a folder name.
    static bool Parse(const std::string& pattern, FramePattern* out, std::string* error);
    static bool Looks(const std::string& path) { return path.find('%') != std::string::npos; }
    std::string At(std::int64_t number) const;
    const std::string& Folder() const { return folder; }  // "" for the current folder, else ends in '/'
    std::string FileAt(std::int64_t number) const;         // the name without the folder

private:
    std::string folder;
    std::string prefix;
    std::string suffix;
    int digits = 0;
};

struct SourceInfo {
    int width = 0;
    int height = 0;
    double fps = 0.0;              // 0 when the input has no rate of its own
    std::int64_t frameCount = -1;  // -1 when unknown or endless
    bool endless = false;          // a still picture or a demo scene: frames never run out
    std::string description;       // "video 1920x1080 at 25 fps", for messages
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    const SourceInfo& Info() const { return info; }
    // The next frame as straight RGBA8, rows top to bottom. False at the end (error left empty)
    // or on failure (error set).
    virtual bool Next(Image* out, std::string* error) = 0;

protected:
    SourceInfo info;
};

struct SourceRequest {
    std::string spec;  // a PNG, a pattern, a video file or "demo:NAME"
    int width = 0;     // size of a demo scene; 0 for its default
    int height = 0;
    double fps = 30.0;  // frame rate of a demo scene's clock
};

enum class OpenStatus { Ok, NotFound, BadRequest, Failed };

// NotFound: the file (or the first file of a sequence) does not exist; BadRequest: the input name is
// malformed (unknown demo, bad pattern); Failed: it exists but cannot be read or decoded.
std::unique_ptr<FrameSource> OpenFrameSource(const SourceRequest& request, OpenStatus* status, std::string* error);

enum class VideoCodec { H264, ProRes4444, Png };
bool ParseVideoCodec(const std::string& name, VideoCodec* out, std::string* error);
std::string VideoCodecName(VideoCodec codec);
bool VideoCodecHasAlpha(VideoCodec codec);

enum class OutputKind { Png, PngSequence, Video };
OutputKind ClassifyOutput(const std::string& path);
// Lower-case extension with the dot (".mp4"), or "".
std::string FileExtension(const std::string& path);

struct SinkRequest {
    std::string path;
    VideoCodec codec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    double fps = 30.0;
};

// Output that appears under its final name only when complete: a single PNG (the last frame),
// a PNG sequence (written into a hidden folder, moved into place at the end) or a video (encoded
// to a hidden temporary file, renamed at the end). A sink destroyed before Finish() removes its
// temporary files.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes one output frame: premultiplied RGBA8, rows top to bottom, of the requested size.
    virtual bool Write(const Image& premultiplied, std::string* error) = 0;
    virtual bool Finish(std::string* error) = 0;
    virtual void Abort() = 0;
    // What the finished output is called ("out.mp4", "frames/%04d.png (90 files)").
    virtual std::string Describe() const = 0;
};

std::unique_ptr<FrameSink> OpenFrameSink(const SinkRequest& request, std::string* error);

// The programs used for video; FXHOST_FFMPEG and FXHOST_FFPROBE name others.
std::string FfmpegProgram();
std::string FfprobeProgram();

struct VideoProbe {
    int width = 0;
    int height = 0;
    double fps = 0.0;
    std::int64_t frameCount = -1;
};
bool ProbeVideo(const std::string& path, VideoProbe* out, std::string* error);
