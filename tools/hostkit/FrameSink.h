#pragma once

#include "hostkit/Image.h"
#include "hostkit/VideoCodec.h"

#include <cstdint>
#include <string>
#include <vector>

// How a video is encoded beyond the codec: rate control, speed, pixel format and extra ffmpeg
// arguments (each a separate argument, never passed through a shell).
struct EncodeSettings {
    int crf = -1;             // -1: the codec's default quality
    std::string bitrate;      // "8M"; empty for quality-based rate control
    std::string speedPreset;  // x264/x265 preset name
    std::string pixelFormat;  // overrides the codec's
    std::vector<std::string> extraArgs;
};

// What the output keeps of the input video besides the picture.
struct CarriedStreams {
    std::string audioFrom;  // a file whose first audio stream goes along; empty for none
    std::string audioCodec;
    double audioStart = 0.0;     // seconds into that file
    double audioDuration = 0.0;  // seconds; 0 for to the end
    bool audioCut = false;       // only part of the track: re-encoded, as a copy can only cut at packets
    double audioTempo = 1.0;     // a speed change: the sound is played this many times as fast (re-encoded)
    int sarNum = 1;
    int sarDen = 1;
    std::string colourPrimaries, colourTransfer, colourSpace, colourRange;
    int rotation = 0;  // "rotate" tag: the stored picture is turned back by this and tagged
};

struct SinkRequest {
    std::string path;
    VideoCodec codec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    double fps = 30.0;
    bool overwrite = false;  // replace an existing output (else the sink refuses at Finish)
    // Frame times: timestamps[i] in units of timeBaseNum/timeBaseDen seconds; empty for 1/fps apart.
    std::vector<std::int64_t> timestamps;
    int timeBaseNum = 1;
    int timeBaseDen = 1;
    EncodeSettings encode;
    CarriedStreams carried;
    // A sequence's first file number. A part of a longer render (a range numbered by source frame,
    // or from a chosen number) leaves the files that follow its last one alone: they are another part's.
    std::int64_t firstNumber = 0;
    bool partOfLonger = false;
};

// Output that appears under its final name only when complete: a single picture (the last frame),
// a picture sequence (written into a hidden folder, moved into place at the end) or a video
// (encoded to a hidden temporary file, renamed at the end). A sink destroyed before Finish()
// removes its temporary files.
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

// Whether a file may be created or replaced at path; error names the file and the -y switch.
bool MayWriteOutput(const std::string& path, bool overwrite, std::string* error);
