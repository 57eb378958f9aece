#pragma once

#include "hostkit/Image.h"

#include <cstdint>
#include <string>
#include <vector>

struct SourceInfo {
    int width = 0;
    int height = 0;
    double fps = 0.0;              // 0 when the input has no rate of its own
    std::int64_t frameCount = -1;  // -1 when unknown or endless
    bool endless = false;          // a still picture or a demo scene: frames never run out
    std::string description;       // "video 1920x1080 at 25 fps", for messages
    // A video's own clock: each frame's presentation time in time-base units from the first
    // frame, and whether the spacing varies. Empty when frames are simply 1/fps apart.
    std::vector<std::int64_t> timestamps;
    int timeBaseNum = 1;
    int timeBaseDen = 1;
    bool variableRate = false;
    double SecondsAt(std::int64_t frame) const;  // the frame's own time, from timestamps or fps
    // When the last frame stops showing: its time plus one frame at the stated rate. The whole
    // clip's length, also for a variable rate (frames / average rate would cut it short).
    double EndSeconds() const;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    const SourceInfo& Info() const { return info; }
    // Makes `frame` (counted from the first frame of the input) the next one Next() returns;
    // call before the first Next().
    virtual bool SkipTo(std::int64_t frame, std::string* error) = 0;
    // The next frame as straight RGBA8, rows top to bottom. False at the end (error left empty)
    // or on failure (error set); *out may then hold a partial frame.
    virtual bool Next(Image* out, std::string* error) = 0;
    // Every frame it gives has alpha 255 (a video without an alpha channel), so the host needs
    // neither a premultiply pass nor a look at the alpha; false when not known.
    virtual bool Opaque() const { return false; }

protected:
    SourceInfo info;
};

struct SourceRequest {
    std::string source;  // a picture, a pattern, a video file or "demo:NAME"
    int width = 0;       // size of a demo scene; 0 for its default
    int height = 0;
    double fps = 30.0;              // frame rate of a demo scene's clock
    std::int64_t startNumber = -1;  // first file of a sequence; -1 finds the lowest number present
    // A video that ends before the frames it declares (truncated, or frames ffmpeg cannot decode)
    // ends with a warning instead of an error.
    bool allowMissing = false;
};
