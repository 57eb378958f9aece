#pragma once

#include "hostkit/FramePattern.h"
#include "hostkit/FrameSink.h"
#include "hostkit/SafeOutput.h"

#include <vector>

// Numbered PNG or TIFF files, written into a private folder beside the targets and moved into
// place only when all are written (CommitMoves): the sequence appears whole or not at all, and a
// failure while moving leaves the files that were there as they were. With -y, the frames of an
// older, longer sequence that follow the new last one are removed with it, so the folder never
// holds a mix of two renders; without -y they refuse the job like any other existing frame.
class SequenceSink : public FrameSink {
public:
    SequenceSink(FramePattern pattern, std::string patternText, bool overwrite, std::int64_t firstNumber = 0,
                 bool partOfLonger = false);

    bool Begin(std::string* error);
    bool Write(const Image& premultiplied, std::string* error) override;
    bool Finish(std::string* error) override;
    void Abort() override;
    std::string Describe() const override;

private:
    FramePattern pattern;
    std::string patternText;
    bool overwrite;
    std::int64_t firstNumber;
    bool partOfLonger;
    TempFolder folder;
    std::vector<std::string> names;
    std::int64_t count = 0;
    std::int64_t staleRemoved = 0;
};
