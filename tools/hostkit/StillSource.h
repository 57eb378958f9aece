#pragma once

#include "hostkit/FrameSource.h"

// One picture, repeated for as many frames as asked.
class StillSource : public FrameSource {
public:
    StillSource(Image picture, const std::string& what);
    bool SkipTo(std::int64_t, std::string*) override { return true; }
    bool Next(Image* out, std::string* error) override;

private:
    Image image;
};
