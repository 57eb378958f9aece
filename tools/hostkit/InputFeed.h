#pragma once

#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include <memory>
#include <string>

// Bilinear scaling of a straight-alpha picture, weighted by alpha so transparent texels do not
// darken the edges.
Image ScaleImage(const Image& in, int width, int height);

// What a generator renders from: transparent frames that never run out, which only set the size.
class BlankSource : public FrameSource {
public:
    BlankSource(int width, int height);
    // Every blank frame is the same.
    bool SkipTo(std::int64_t, std::string*) override { return true; }
    bool Next(Image* out, std::string* error) override;
};

// The second input of a mixer. Its frames are scaled to the first input's size, and when it runs
// out before the first one it holds its last frame.
class InputFeed {
public:
    // what names the feed in messages ("the second input", "the matte clip").
    explicit InputFeed(std::unique_ptr<FrameSource> source, std::string what = "the second input")
        : source(std::move(source)), what(std::move(what)) {}
    // Starts again at frame; a frame past the end of the source holds its last one.
    bool SkipTo(std::int64_t frame, std::string* error);
    const SourceInfo& Info() const { return source->Info(); }
    // The next frame at width x height; false with the error on a decoding failure, or when the
    // source has no frame at all.
    bool Next(int width, int height, Image* out, std::string* error);
    bool Ended() const { return ended; }

private:
    std::unique_ptr<FrameSource> source;
    std::string what;
    Image last;
    bool ended = false;
};
