#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A host test that finds no GL context is reported as skipped, and fails under CI=true, since CI
// exists to run it.
#define FX_SKIP_WITHOUT_GL(why)                                                        \
    do {                                                                               \
        const char* fxCi = std::getenv("CI");                                          \
        if (fxCi && std::strcmp(fxCi, "true") == 0) {                                  \
            GTEST_FAIL() << "no GL context under CI=true: " << (why);                  \
        }                                                                              \
        GTEST_SKIP() << (why);                                                         \
    } while (0)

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

// A small tmpfs mounted at path for the life of the object, or nothing when it cannot be mounted
// (mounting needs privilege: CI runs as root, a developer's machine may not).
class SmallDisk {
public:
    SmallDisk(const std::string& path, const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted; }

private:
    std::string mountPoint;
    bool mounted = false;
};
