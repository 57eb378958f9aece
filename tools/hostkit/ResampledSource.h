#pragma once

#include "hostkit/FrameSource.h"

#include <cstdint>
#include <memory>

// Another source's frames at a new constant rate, picked as ffmpeg's fps filter picks them: each
// input frame's time is rounded to the nearest output frame, and output frame n shows the last
// input frame that rounds to n or earlier. Frames are dropped or repeated; the clip keeps its
// length (the end of its last frame, rounded to whole output frames).
class ResampledSource : public FrameSource {
public:
    ResampledSource(std::unique_ptr<FrameSource> inner, double fps);

    bool SkipTo(std::int64_t frame, std::string* error) override;
    bool Next(Image* out, std::string* error) override;
    bool Opaque() const override { return inner->Opaque(); }
    const FrameSource& Inner() const { return *inner; }

    // The output frame an input frame's time rounds to (halves away from zero).
    static std::int64_t RoundedFrame(const SourceInfo& in, double fps, std::int64_t inputFrame);
    // The input frame output frame n shows.
    static std::int64_t InputFrameAt(const SourceInfo& in, double fps, std::int64_t n);

private:
    bool ReadAhead(std::string* error);

    std::unique_ptr<FrameSource> inner;
    double fps = 30.0;
    std::int64_t next = 0;     // the output frame Next() returns
    std::int64_t shown = -1;   // the input frame in `held`
    Image held, ahead;
    bool haveAhead = false;
    bool innerEnded = false;
};
