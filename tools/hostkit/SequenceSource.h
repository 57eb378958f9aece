#pragma once

#include "hostkit/FramePattern.h"
#include "hostkit/FrameSource.h"

// Numbered pictures (PNG, JPEG, TIFF, WebP, BMP), read one file per frame from a first number on,
// until a number is missing.
class SequenceSource : public FrameSource {
public:
    // firstFrame is the already decoded picture of firstNumber; it fixes the sequence's size.
    SequenceSource(FramePattern pattern, std::int64_t firstNumber, Image firstFrame);
    bool SkipTo(std::int64_t frame, std::string* error) override;
    bool Next(Image* out, std::string* error) override;

private:
    FramePattern pattern;
    std::int64_t firstNumber;
    std::int64_t next;
    Image first;
    bool haveFirst = true;
};
