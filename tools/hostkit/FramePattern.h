#pragma once

#include <cstdint>
#include <string>

// A numbered file name with one printf-style counter, "%d" or "%04d" ("%%" is a literal percent).
class FramePattern {
public:
    // The counter must sit in the file name, not in a folder name.
    static bool Parse(const std::string& pattern, FramePattern* out, std::string* error);
    static bool Looks(const std::string& path) { return path.find('%') != std::string::npos; }
    std::string At(std::int64_t number) const;
    const std::string& Folder() const { return folder; }  // "" for the current folder, else ends in a separator
    std::string FileAt(std::int64_t number) const;         // the name without the folder
    // The number a file name (without folder) carries, or false when it does not match.
    bool NumberOf(const std::string& fileName, std::int64_t* number) const;
    // The lowest number with an existing file, or false when no file in the folder matches.
    bool FirstExisting(std::int64_t* number) const;
    bool SameNamesAs(const FramePattern& other) const {
        return prefix == other.prefix && suffix == other.suffix && digits == other.digits;
    }

private:
    std::string folder;
    std::string prefix;
    std::string suffix;
    int digits = 0;
};
