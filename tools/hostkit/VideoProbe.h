#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What ffprobe says about a media file: the first video stream's picture, clock and colour
// tags, and whether there is audio.

// The programs used for video; FXHOST_FFMPEG and FXHOST_FFPROBE name others.
std::string FfmpegProgram();
std::string FfprobeProgram();
// An error about running an ffmpeg program, with the hint on how to install it.
std::string FfmpegNotInstalled(const std::string& program, const std::string& why);

struct VideoProbe {
    int width = 0;   // as decoded: swapped when a rotation tag turns the picture on its side
    int height = 0;
    double fps = 0.0;
    int rateNum = 0;  // fps as a fraction when the file states one (30000/1001)
    int rateDen = 1;
    std::int64_t frameCount = -1;
    bool frameCountExact = false;  // counted by the container or its packets, not estimated from the duration
    // What the header says, even where fewer packets can be read: its count, else its duration's.
    std::int64_t declaredFrames = -1;
    bool declaredExact = false;
    // Frames the header declares that cannot be read (a truncated file), and ffprobe's words about it.
    std::int64_t unreadableFrames = 0;
    std::string readProblem;
    int rotation = 0;  // the stream's "rotate" tag: the stored picture turns clockwise by 0, 90, 180 or 270
    int sarNum = 1;    // pixel aspect
    int sarDen = 1;
    std::string pixelFormat;  // "yuv420p10le"
    int bitDepth = 8;
    std::string colourPrimaries, colourTransfer, colourSpace, colourRange;  // "" when untagged
    bool hasAudio = false;
    std::string audioCodec;
    // Frame presentation times (packet timestamps, sorted) in units of 1/timeBaseDen * timeBaseNum,
    // from the first frame; empty when the file does not carry them.
    std::vector<std::int64_t> timestamps;
    int timeBaseNum = 1;
    int timeBaseDen = 1;
    bool variableRate = false;

    bool Hdr() const { return colourTransfer == "smpte2084" || colourTransfer == "arib-std-b67"; }
};

// ffmpeg pixel formats known to carry no alpha (YUV, NV, grey, planar and packed RGB without an
// alpha or with a padding byte); false for the rest, alpha or palette or unknown.
bool PixelFormatIsOpaque(const std::string& pixelFormat);

// withTimestamps lists every frame's time (demuxing the whole file, no decoding).
bool ProbeVideo(const std::string& path, VideoProbe* out, std::string* error, bool withTimestamps = true);
