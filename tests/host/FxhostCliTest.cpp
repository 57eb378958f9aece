// fxhost run as a subprocess: help, and the checks of sizes and numbers. The single bad command
// lines are rows of the table in FxhostJobsTest.
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace {

ProcessResult Fxhost(const std::vector<std::string>& args) {
    return RunProcess(FXHOST_PATH, args);
}

// A small opaque picture the render command can read.
std::string WriteInput(const TempDir& dir) { return WriteRampPng(dir, 4, 3, 60, 80, 128); }

}  // namespace

TEST(HostFxhostCli, HelpSucceeds) {
    const ProcessResult r = Fxhost({"--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "render")) << r.out;
    EXPECT_TRUE(Contains(r.out, "info")) << r.out;
}

TEST(HostFxhostCli, RenderBadSize) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    for (const char* size : {"0x10", "10x0", "abc", "10", "10x", "x10", "-4x4", "4x4x4", "1.5x2", "99999x10"}) {
        const ProcessResult r =
            Fxhost({"render", NOENTRY_LIBRARY_PATH, "--in", input, "--out", dir.File("o.png"), "--size", size});
        EXPECT_EQ(r.exitCode, 2) << size;
        EXPECT_TRUE(Contains(r.err, "bad --size")) << size << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "WIDTHxHEIGHT")) << r.err;
    }
}

TEST(HostFxhostCli, RenderBadNumbers) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "0"}, {"--frames", "x"}, {"--fps", "0"}, {"--bpm", "-5"}, {"--pad", "-1"}};
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"render", NOENTRY_LIBRARY_PATH, "--in", input, "--out", dir.File("o.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = Fxhost(args);
        EXPECT_EQ(r.exitCode, 2) << extra[0] << " " << extra[1] << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, extra[0])) << r.err;
    }
}

#ifdef PASSTHROUGH_PATH

namespace {

// Runs a render that needs GL; returns false (and the caller skips) when there is no context.
bool RenderOrSkip(const std::vector<std::string>& args, ProcessResult* r) {
    *r = Fxhost(args);
    return !Contains(r->err, "no GL context");
}

}  // namespace

TEST(HostGLFxhostCli, RenderWritesAnUprightPicture) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    ProcessResult r;
    if (!RenderOrSkip({"render", PASSTHROUGH_PATH, "--in", input, "--out", dir.File("o.png"), "--frames", "2"}, &r))
        FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image out;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("o.png"), &out, &error)) << error;
    ASSERT_EQ(out.Width(), 4);
    ASSERT_EQ(out.Height(), 3);
    // Row 0 of the file is the top row of the input (green 0), the last row has green 160.
    EXPECT_NEAR(out.Pixel(0, 0)[1], 0, 1);
    EXPECT_NEAR(out.Pixel(0, 2)[1], 160, 1);
    EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
}

TEST(HostGLFxhostCli, RenderUnknownParameterListsTheParameters) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    ProcessResult r;
    if (!RenderOrSkip({"render", PASSTHROUGH_PATH, "--in", input, "--out", dir.File("o.png"), "--set", "NoSuchThing=1"},
                      &r))
        FX_SKIP_WITHOUT_GL(r.err);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "unknown parameter 'NoSuchThing'")) << r.err;
    EXPECT_TRUE(Contains(r.err, "parameters are:")) << r.err;
    EXPECT_FALSE(PathExists(dir.File("o.png")));
}

#endif
