#pragma once

#include <string>
#include <vector>

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> List() const;

private:
    std::string path;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args (no shell), capturing both output streams. env holds "NAME=VALUE"
// entries added to (or replacing those in) the inherited environment.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

void WriteTextFile(const std::string& path, const std::string& text);
bool PathExists(const std::string& path);

inline bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Writes an opaque w x h PNG as dir/name with red = redStep * x, green = greenStep * y and a
// fixed blue, rows top to bottom; returns its path. A failed write fails the calling test.
std::string WriteRampPng(const TempDir& dir, int w, int h, int redStep, int greenStep, int blue,
                         const std::string& name = "in.png");
