/*
 * Gives the host tests scratch folders, child processes with captured output, ramp images and a
 * small mounted disk. The two classes take their resource in the constructor and release it in the
 * destructor, so an early return from a failed assertion still cleans up. RunProcess reports a
 * failed start in its result, while a temp folder that cannot be made throws.
 */
#include "HostTestSupport.h"

#include "hostkit/ChildProcess.h"
#include "hostkit/Image.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so the pattern must be
    // a writable string and holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fxhost-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    ChildProcess child;
    child.SetEnvironment(env);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result;
    std::string error;
    if (!child.Start(argv, ChildProcess::Pipe::FromChild, &error)) {
        result.err = error;
        return result;
    }
    char buf[8192];
    size_t n;
    while ((n = child.ReadUpTo(buf, sizeof(buf))) > 0) result.out.append(buf, n);
    // The pipe is drained to its end first: a child blocked on a full pipe could not exit, and
    // waiting for it would hang.
    result.exitCode = child.Wait();
    result.err = child.ErrorText();
    return result;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool PathExists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string WriteRampPng(const TempDir& dir, int w, int h, int redStep, int greenStep, int blue,
                         const std::string& name) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            // The cast wraps at 256: redStep 2 at x = 130 gives 260, stored as 4.
            p[0] = static_cast<std::uint8_t>(redStep * x);
            p[1] = static_cast<std::uint8_t>(greenStep * y);
            p[2] = static_cast<std::uint8_t>(blue);
            p[3] = 255;
        }
    std::string error;
    const std::string path = dir.File(name);
    EXPECT_TRUE(img.WritePng(path, &error)) << error;
    return path;
}

SmallDisk::SmallDisk(const std::string& path, const std::string& size) : mountPoint(path) {
    std::string out, errText, error;
    mounted = ChildProcess::Run({"mount", "-t", "tmpfs", "-o", "size=" + size, "fxhost-test", path}, &out, &errText,
                                &error) == 0;
}

SmallDisk::~SmallDisk() {
    if (!mounted) return;
    std::string out, errText, error;
    ChildProcess::Run({"umount", mountPoint}, &out, &errText, &error);
}
