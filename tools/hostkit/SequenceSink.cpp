/*
 * Collects the rendered frames as numbered pictures in a temporary folder and moves them to their
 * final names in one commit. Begin() must succeed before the first Write(), because it creates the
 * folder that Write() fills; Finish() or Abort() then ends the job. `names` lists the files to
 * move, while `count` gives both the next frame number and the place where the search for old
 * frames starts.
 */
#include "hostkit/SequenceSink.h"

#include "hostkit/PictureFile.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// symlink_status() looks at the link itself, so a dangling link counts too.
bool IsFileOrLink(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && (fs::is_regular_file(status) || fs::is_symlink(status));
}

}  // namespace

SequenceSink::SequenceSink(FramePattern p, std::string text, bool o, std::int64_t first, bool part)
    : pattern(std::move(p)), patternText(std::move(text)), overwrite(o), firstNumber(first), partOfLonger(part) {}

bool SequenceSink::Begin(std::string* error) {
    // The first name is checked now, so the common refusal comes before any rendering.
    if (!MayWriteOutput(pattern.At(firstNumber), overwrite, error)) return false;
    return folder.Create(pattern.At(firstNumber), error);
}

bool SequenceSink::Write(const Image& premultiplied, std::string* error) {
    // With firstNumber 100 and two frames written, this one gets number 102. `count` grows only
    // after a successful write, so a failure leaves no gap in the numbers.
    const std::string name = pattern.FileAt(firstNumber + count);
    if (!WritePicture(premultiplied.Unpremultiplied(), folder.File(name), error)) return false;
    names.push_back(name);
    ++count;
    return true;
}

bool SequenceSink::Finish(std::string* error) {
    // Nothing rendered must not become "the old sequence removed, nothing in its place".
    if (names.empty()) {
        if (error) *error = "no frame was rendered for '" + patternText + "'";
        Abort();
        return false;
    }
    std::vector<FileMove> moves;
    for (const std::string& name : names) moves.push_back({folder.File(name), pattern.Folder() + name});
    // The old sequence's frames that would follow the new last one.
    std::vector<std::string> stale;
    // With firstNumber 10 and five new frames the search starts at 15 and ends at the first
    // missing number; files beyond such a gap stay.
    for (std::int64_t n = firstNumber + count; !partOfLonger && IsFileOrLink(pattern.At(n)); ++n) {
        if (!overwrite) {
            if (error)
                *error = "'" + pattern.At(n) + "' already exists and would stay as part of the sequence; use -y "
                         "(--overwrite) to replace the old sequence";
            Abort();
            return false;
        }
        stale.push_back(pattern.At(n));
    }
    const bool moved = CommitMoves(moves, stale, folder.File(".replaced"), overwrite, error);
    if (moved) staleRemoved = static_cast<std::int64_t>(stale.size());
    // Only the names are cleared: Describe() still needs `count` after the commit.
    names.clear();
    std::error_code ec;
    // Removing the folder would also delete what a failed commit left under ".replaced", so it is
    // kept then.
    if (!moved && fs::exists(folder.File(".replaced"), ec))
        folder.Keep();
    else
        folder.Remove();
    return moved;
}

void SequenceSink::Abort() {
    names.clear();
    folder.Remove();
}

std::string SequenceSink::Describe() const {
    std::string text = patternText + " (" + std::to_string(count) + " file" + (count == 1 ? "" : "s");
    if (firstNumber != 0) text += " from " + pattern.FileAt(firstNumber);
    if (staleRemoved > 0)
        text += "; the " + std::to_string(staleRemoved) + " later frame" + (staleRemoved == 1 ? "" : "s") +
                " of the old sequence removed";
    return text + ")";
}
