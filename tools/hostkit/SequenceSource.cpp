/*
 * Reads consecutive numbered pictures as frames, starting with one the caller has already decoded.
 * That picture sets the size each later one must match, and haveFirst tells whether it is still
 * waiting to be handed out. next holds a file number, not a frame index.
 */
#include "hostkit/SequenceSource.h"

#include "hostkit/PictureFile.h"

#include <filesystem>

namespace {

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

SequenceSource::SequenceSource(FramePattern p, std::int64_t firstNo, Image firstFrame)
    : pattern(std::move(p)), firstNumber(firstNo), next(firstNo) {
    first = std::move(firstFrame);
    info.width = first.Width();
    info.height = first.Height();
    // The length is the unbroken run of files found now: with 5, 6 and 8 present and a start at 5,
    // it is 2.
    std::int64_t count = 0;
    while (IsFile(pattern.At(firstNumber + count))) ++count;
    info.frameCount = count;
    info.description = "sequence of " + std::to_string(count) + " frames from " + pattern.At(firstNumber);
}

bool SequenceSource::SkipTo(std::int64_t frame, std::string*) {
    // Nothing read yet: the decoded first picture still serves frame 0.
    if (frame == 0 && haveFirst) return true;
    haveFirst = false;
    first = Image();
    // Frame 10 of a sequence that starts at number 100 is file number 110.
    next = firstNumber + frame;
    return true;
}

bool SequenceSource::Next(Image* out, std::string* error) {
    if (haveFirst) {
        haveFirst = false;
        ++next;
        *out = std::move(first);
        return true;
    }
    const std::string path = pattern.At(next);
    // A missing number is the normal end, so it returns false without setting an error. An
    // unreadable or wrongly sized file does set one.
    if (!IsFile(path)) return false;
    ++next;
    Image frame;
    if (!ReadPicture(path, &frame, error)) return false;
    if (frame.Width() != info.width || frame.Height() != info.height) {
        if (error) {
            *error = "'" + path + "' is " + std::to_string(frame.Width()) + "x" + std::to_string(frame.Height()) +
                     " but the sequence started at " + std::to_string(info.width) + "x" + std::to_string(info.height);
        }
        return false;
    }
    *out = std::move(frame);
    return true;
}
