#pragma once

#include "hostkit/FrameSink.h"

// One PNG or TIFF: the last frame written, in straight alpha.
class PictureSink : public FrameSink {
public:
    PictureSink(std::string path, bool overwrite) : path(std::move(path)), overwrite(overwrite) {}
    bool Write(const Image& premultiplied, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abort() override { last = Image(); }
    std::string Describe() const override { return path; }

private:
    std::string path;
    bool overwrite;
    Image last;
};
