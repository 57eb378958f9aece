#pragma once

#include "hostkit/FramePattern.h"
#include "hostkit/FrameSink.h"

#include <vector>

// Numbered PNG or TIFF files, written into a hidden folder beside the targets and moved into
// place only when all are written; a failure while moving takes back the ones already moved,
// so the sequence appears whole or not at all.
class SequenceSink : public FrameSink {
public:
    SequenceSink(FramePattern pattern, std::string patternText, bool overwrite);
    ~SequenceSink() override;

    bool Begin(std::string* error);
    bool Write(const Image& premultiplied, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abort() override;
    std::string Describe() const override;

private:
    FramePattern pattern;
    std::string patternText;
    bool overwrite;
    std::string hidden;
    std::vector<std::string> names;
    std::int64_t count = 0;
};
