#pragma once

#include "hostkit/ChildProcess.h"
#include "hostkit/FrameSource.h"
#include "hostkit/VideoProbe.h"

// A video file decoded by the ffmpeg program into a pipe of raw RGBA, upright (ffmpeg applies
// the rotation tag), one picture per frame of the file: no frame is repeated or dropped to make
// a constant rate, so each picture keeps its own timestamp.
class VideoSource : public FrameSource {
public:
    VideoSource(std::string path, const VideoProbe& probe);
    const VideoProbe& Probe() const { return probe; }
    // An ffmpeg filter run on each decoded frame (e.g. a keyer that makes the alpha); set before
    // the first frame is read.
    void SetFilter(std::string text) { filter = std::move(text); }
    // Frames the file declares but ffmpeg does not deliver (a truncated file, undecodable frames)
    // end the clip with a warning on standard error instead of an error.
    void AllowMissing() { allowMissing = true; }
    bool SkipTo(std::int64_t frame, std::string* error) override;
    bool Next(Image* out, std::string* error) override;
    // A pixel format without alpha decodes to alpha 255; a filter may add an alpha of its own.
    bool Opaque() const override { return filter.empty() && PixelFormatIsOpaque(probe.pixelFormat); }

private:
    bool Start(double seconds, std::string* error);

    std::string path;
    VideoProbe probe;
    ChildProcess child;
    bool finished = false;
    bool allowMissing = false;
    std::int64_t position = 0;  // the frame Next() delivers next
    std::string filter;
};
