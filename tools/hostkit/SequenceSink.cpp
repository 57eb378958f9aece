/*
 * Collects numbered pictures in a hidden folder and publishes them by renaming. Begin() has to
 * succeed before Write(), because it creates the folder that hidden names. A non-empty hidden
 * means there is something to clean up, so Abort() can run at any time, including from the
 * destructor after Finish().
 */
#include "hostkit/SequenceSink.h"

#include "hostkit/PictureFile.h"

#include <filesystem>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

SequenceSink::SequenceSink(FramePattern p, std::string text, bool o)
    : pattern(std::move(p)), patternText(std::move(text)), overwrite(o) {}

SequenceSink::~SequenceSink() {
    Abort();
}

bool SequenceSink::Begin(std::string* error) {
    // The first name is checked now, so the common refusal comes before any rendering.
    if (!MayWriteOutput(pattern.At(0), overwrite, error)) return false;
    // The process id keeps two runs that write to the same place out of each other's folder.
    hidden = pattern.Folder() + ".fxhost-frames-" + std::to_string(getpid());
    std::error_code ec;
    if (!fs::create_directory(hidden, ec)) {
        if (error) {
            *error = "cannot write into the folder of '" + patternText + "': " +
                     (ec ? ec.message() : std::string("a leftover folder is in the way: ") + hidden);
        }
        // Forgetting the name stops the destructor from deleting a folder this sink did not
        // create.
        hidden.clear();
        return false;
    }
    return true;
}

bool SequenceSink::Write(const Image& premultiplied, std::string* error) {
    const std::string name = pattern.FileAt(count);
    if (!WritePicture(premultiplied.Unpremultiplied(), hidden + "/" + name, error)) return false;
    // Recorded only after the write succeeded, so Finish() never tries to move a picture that
    // failed.
    names.push_back(name);
    ++count;
    return true;
}

bool SequenceSink::Finish(std::string* error) {
    // Begin() looked at number 0 only. Every target is checked here before the first rename, so a
    // refusal leaves the output folder untouched.
    for (const std::string& name : names) {
        if (!MayWriteOutput(pattern.Folder() + name, overwrite, error)) {
            Abort();
            return false;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string from = hidden + "/" + names[i];
        const std::string to = pattern.Folder() + names[i];
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            if (error) *error = "cannot move '" + from + "' to '" + to + "': " + ec.message() + "; nothing was written";
            // Take back what already moved: a half sequence must not look finished.
            for (size_t j = 0; j < i; ++j) fs::remove(pattern.Folder() + names[j], ec);
            Abort();
            return false;
        }
    }
    names.clear();
    std::error_code ec;
    fs::remove(hidden, ec);
    // With hidden empty, the Abort() in the destructor does nothing.
    hidden.clear();
    return true;
}

void SequenceSink::Abort() {
    if (hidden.empty()) return;
    std::error_code ec;
    fs::remove_all(hidden, ec);
    names.clear();
    hidden.clear();
}

// Uses count and not names, because Finish() empties names while the count stays valid for the
// summary.
std::string SequenceSink::Describe() const {
    return patternText + " (" + std::to_string(count) + " file" + (count == 1 ? "" : "s") + ")";
}
