// The perf log driven with explicit monotonic times: when it turns on, where its lines go and what
// they say. Each test sets up its own home folder and environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "fx/perf/PerfLog.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PerfLogGL : public ::testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        root = fs::temp_directory_path() / ("fx_perf_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "home");
        for (const char* v : {"FX_PERF", "OneDrive", "USERPROFILE", "PUBLIC"}) unsetenv(v);
        savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", (root / "home").c_str(), 1);
        shared = fx::PerfShared();
    }
    void TearDown() override {
        for (const char* v : {"FX_PERF", "OneDrive", "USERPROFILE", "PUBLIC"}) unsetenv(v);
        if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path Documents() const { return root / "home" / "Documents" / "QorFX"; }

    // Frames first..end-1 of a 60 fps clock starting at 0 s; each takes 2 ms of CPU time.
    static void Run(fx::PerfLog& log, int first, int end) {
        for (int k = first; k < end; ++k) {
            const double t = k / 60.0;
            log.BeginFrameAt(t);
            log.EndFrameAt(t + 0.002, 640, 360, 1.0f);
        }
    }

    fs::path root;
    std::string savedHome;
    // The logs' shared decision, made anew where a case changes the environment: the process's
    // would keep what an earlier case found.
    fx::PerfShared shared;
};

TEST(PerfLogLine, FormatsTheFigures) {
    const std::string line = fx::FormatPerfLine("2026-12-13 10:00:00", "Qor Dotweaver", 1920, 1080, 0.75f,
                                                300 / 5.0, -1.0, 0.0, 2.5, 7.25);
    EXPECT_EQ(line,
              "2026-12-13 10:00:00  Qor Dotweaver      1920x1080  scale  75%   60.0 fps  gpu  -1.00 ms (max   0.00)  "
              "cpu  2.50 ms (max  7.25)\n");
}

TEST_F(PerfLogGL, OffWithoutSwitchOrMarker) {
    fs::create_directories(Documents());
    fx::PerfLog log(shared);
    Run(log, 0, 720);
    EXPECT_FALSE(log.Enabled());
    EXPECT_FALSE(log.QueriesCreated()) << "no GL queries while off";
    EXPECT_FALSE(fs::exists(Documents() / "perf.log"));
}

// A marker created while the host runs is noticed at the next check (every 3 s); the first line
// follows 5 s of measuring, then one line every 5 s, each for exactly its own frames.
TEST_F(PerfLogGL, MarkerTurnsTheLogOnWhileRunning) {
    fs::create_directories(Documents());
    fx::PerfLog log(shared);
    Run(log, 0, 60);
    EXPECT_FALSE(log.Enabled());
    std::ofstream(Documents() / "perf_on").put('\n');
    Run(log, 60, 474);
    EXPECT_TRUE(log.Enabled()) << "noticed at the check at 3 s";
    EXPECT_TRUE(log.QueriesCreated());
    EXPECT_FALSE(fs::exists(Documents() / "perf.log")) << "the first line comes 5 s after turning on";
    Run(log, 474, 785);
    const std::vector<std::string> lines = Lines(Documents() / "perf.log");
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("Qor Dotweaver"), std::string::npos) << line;
        EXPECT_NE(line.find("640x360"), std::string::npos) << line;
        EXPECT_NE(line.find("scale 100%"), std::string::npos) << line;
        EXPECT_NE(line.find("cpu  2.00 ms (max  2.00)"), std::string::npos) << line;
    }
    EXPECT_NE(lines[1].find(" 60.0 fps"), std::string::npos) << lines[1];
    // Removing the marker stops the log at a later check; the partial interval is dropped.
    fs::remove(Documents() / "perf_on");
    Run(log, 785, 1500);
    EXPECT_FALSE(log.Enabled());
    EXPECT_EQ(Lines(Documents() / "perf.log").size(), 2u);
}

// A marker in a later candidate counts even when the first candidate folder exists without one.
TEST_F(PerfLogGL, MarkerInTheProfileFolderIsUsed) {
    fs::create_directories(Documents());
    const fs::path profile = root / "profile";
    fs::create_directories(profile / "Documents" / "QorFX");
    std::ofstream(profile / "Documents" / "QorFX" / "perf_on").put('\n');
    setenv("USERPROFILE", profile.c_str(), 1);
    fx::PerfLog log(shared);
    Run(log, 0, 330);
    EXPECT_TRUE(log.Enabled());
    EXPECT_EQ(log.Folder(), (profile / "Documents" / "QorFX").string() + "/");
    EXPECT_TRUE(fs::exists(profile / "Documents" / "QorFX" / "perf.log"));
    EXPECT_FALSE(fs::exists(Documents() / "perf.log"));
}

// FX_PERF without a marker writes to the first candidate folder, and only if it exists.
TEST_F(PerfLogGL, SwitchWithoutMarkerUsesTheFirstCandidate) {
    setenv("FX_PERF", "", 1);
    {
        fx::PerfLog log(shared);
        Run(log, 0, 330);
        EXPECT_TRUE(log.Enabled());
        EXPECT_FALSE(fs::exists(Documents())) << "folders are never created";
    }
    shared = fx::PerfShared();
    fs::create_directories(Documents());
    fx::PerfLog log(shared);
    Run(log, 0, 330);
    EXPECT_EQ(Lines(Documents() / "perf.log").size(), 1u);
}

// With no candidate folder at all the line goes to the current directory.
TEST_F(PerfLogGL, SwitchWithoutCandidatesWritesToTheCurrentDirectory) {
    setenv("FX_PERF", "1", 1);
    unsetenv("HOME");
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    fx::PerfLog log(shared);
    Run(log, 0, 330);
    fs::current_path(previous);
    EXPECT_EQ(log.Folder(), "");
    EXPECT_EQ(Lines(root / "perf.log").size(), 1u);
}

TEST_F(PerfLogGL, ReleasingTheQueriesKeepsTheLogOn) {
    setenv("FX_PERF", "1", 1);
    fx::PerfLog log(shared);
    Run(log, 0, 60);
    ASSERT_TRUE(log.QueriesCreated());
    log.ReleaseQueries();
    EXPECT_FALSE(log.QueriesCreated());
    Run(log, 60, 120);
    EXPECT_TRUE(log.QueriesCreated()) << "made again on the next frame";
    log.ReleaseQueries();
}

}  // namespace
