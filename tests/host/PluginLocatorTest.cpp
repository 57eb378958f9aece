// How fxhost finds its own folder without /proc, and the order in which it looks for the plugin
// and the presets from there and from its install prefix.
#include "hostkit/PluginLocator.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// tmp/bin/fxhost (a file), tmp/links/fx -> ../bin/fxhost, tmp/bin/sub/ (a folder).
struct InstallTree {
    // Declared before root because members are built in declaration order, and root's initializer
    // reads dir.
    TempDir dir;
    std::string root;
    // The resolved path matters: expected folders are compared as plain strings with results whose
    // links have been followed, so a temporary folder that is itself reached through a link would
    // fail the rows that resolve a file.
    InstallTree() : root(fs::canonical(dir.Path()).string()) {
        fs::create_directories(root + "/bin/sub");
        fs::create_directories(root + "/links");
        std::ofstream(root + "/bin/fxhost") << "x";
        // The target is relative to the folder holding the link, so from links/ it leads to
        // bin/fxhost under the same root.
        fs::create_symlink("../bin/fxhost", root + "/links/fx");
    }
};

TEST(HostPluginLocator, ExecutableFolderFromItsStartPath) {
    InstallTree tree;
    const std::string& r = tree.root;
    const struct {
        const char* why;
        // Filled in the order /proc answer, start path, start folder. An empty string means that
        // clue is unknown, and an empty expected folder means no answer could be worked out.
        ExecutableClues clues;
        std::string folder;
    } cases[] = {
        {"/proc answers first, whatever the start path says", {"/opt/q/bin/fxhost", r + "/bin/fxhost", ""}, "/opt/q/bin"},
        {"absolute start path", {"", r + "/bin/fxhost", ""}, r + "/bin"},
        {"relative start path, from the start folder", {"", "bin/fxhost", r}, r + "/bin"},
        {"relative start path with dots", {"", "./bin/../bin/fxhost", r}, r + "/bin"},
        {"a name without a folder is in the start folder", {"", "fxhost", r + "/bin"}, r + "/bin"},
        {"relative start path without a start folder", {"", "bin/fxhost", ""}, ""},
        {"a link is followed to the real file", {"", r + "/links/fx", ""}, r + "/bin"},
        {"a relative link too", {"", "links/fx", r}, r + "/bin"},
        {"a folder is no executable", {"", r + "/bin/sub", ""}, ""},
        {"a missing file", {"", r + "/bin/gone", ""}, ""},
        {"nothing known", {"", "", r}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExecutableFolderFrom(c.clues), c.folder) << c.why;
}

TEST(HostPluginLocator, RunningExecutableFolderIsTheTestsOwn) {
    EXPECT_EQ(ExecutableFolder(), fs::canonical("/proc/self/exe").parent_path().string());
}

// Both functions get the folder and prefix as arguments, so the expected lists don't depend on
// where this test runs. Whole vectors are compared, so order and repeats count: with /usr/bin and
// /usr, the guess one level up from bin and the prefix both give /usr/lib/qor-dotweaver, and that
// entry must appear twice.
TEST(HostPluginLocator, SearchOrderIsOwnFolderThenInstallPrefix) {
#ifdef _WIN32
    const std::string lib = "QorDotweaver.dll";
#else
    const std::string lib = "QorDotweaver.so";
#endif
    const struct {
        const char* why;
        std::string exeFolder, prefix;
        std::vector<std::string> plugins, presets;
    } cases[] = {
        {"build tree or unpacked tree, then the prefix",
         "/opt/q/bin",
         "/usr",
         {"/opt/q/bin/" + lib, "/opt/q/plugins/" + lib, "/opt/q/lib/qor-dotweaver/" + lib,
          "/usr/lib/qor-dotweaver/" + lib},
         {"/opt/q/bin/presets", "/opt/q/presets", "/opt/q/share/qor-dotweaver/presets",
          "/usr/share/qor-dotweaver/presets"}},
        {"own folder unknown: only the prefix",
         "",
         "/usr",
         {"/usr/lib/qor-dotweaver/" + lib},
         {"/usr/share/qor-dotweaver/presets"}},
        {"installed: the own folder's guess and the prefix name the same file",
         "/usr/bin",
         "/usr",
         {"/usr/bin/" + lib, "/usr/plugins/" + lib, "/usr/lib/qor-dotweaver/" + lib, "/usr/lib/qor-dotweaver/" + lib},
         {"/usr/bin/presets", "/usr/presets", "/usr/share/qor-dotweaver/presets", "/usr/share/qor-dotweaver/presets"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluginCandidatesFor(c.exeFolder, c.prefix), c.plugins) << c.why;
        EXPECT_EQ(PresetFolderCandidatesFor(c.exeFolder, c.prefix), c.presets) << c.why;
    }
}

// fxhost alone in a folder, with nothing it ships beside it, names every place it looked: its own
// folder's guesses first, the install prefix last.
TEST(HostPluginLocator, ToolAloneSaysWhereItLooked) {
    TempDir dir;
    const std::string root = fs::canonical(dir.Path()).string();
    fs::create_directories(root + "/alone/bin");
    const std::string tool = root + "/alone/bin/fxhost";
    // A copy rather than a link, since a link would be followed back to the real file's folder and
    // the search would start there.
    fs::copy_file(FXHOST_PATH, tool);
    fs::permissions(tool, fs::perms::owner_all);
    const std::string prefix = InstallPrefix();
    // Either folder is enough to skip: the info row needs no plugin under lib, the presets row no
    // presets under share.
    if (fs::exists(prefix + "/lib/qor-dotweaver") || fs::exists(prefix + "/share/qor-dotweaver"))
        GTEST_SKIP() << "an installed copy under " << prefix << " would be found";
    const struct {
        std::vector<std::string> args;
        // A missing plugin must make info exit non-zero, while presets must still exit with zero
        // although it prints the same kind of list.
        bool fails;
        // A selection of the places, not the full list: alone/plugins, for one, is left out. The
        // check below allows other lines in between.
        std::vector<std::string> looked;
    } cases[] = {
        {{"info", "--no-instance"},
         true,
         {root + "/alone/bin/QorDotweaver.so", root + "/alone/lib/qor-dotweaver/QorDotweaver.so",
          prefix + "/lib/qor-dotweaver/QorDotweaver.so"}},
        {{"presets"}, false, {root + "/alone/bin/presets", root + "/alone/share/qor-dotweaver/presets",
                              prefix + "/share/qor-dotweaver/presets"}},
    };
    for (const auto& c : cases) {
        const ProcessResult r = RunProcess(tool, c.args);
        EXPECT_EQ(r.exitCode != 0, c.fails) << r.out << r.err;
        const std::string said = r.out + r.err;
        EXPECT_TRUE(Contains(said, "Looked in:")) << said;
        // One place per line, in this order.
        std::vector<std::string> lines;
        std::istringstream in(said);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        size_t at = 0;
        for (const std::string& place : c.looked) {
            // The whole line must match, including its two-space indent, so a longer path that
            // merely contains this one doesn't count.
            const auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), "  " + place);
            EXPECT_NE(found, lines.end()) << place << " missing or out of order in:\n" << said;
            // After a miss the index stays put; moving it to the end would make every later place
            // look missing too.
            if (found != lines.end()) at = static_cast<size_t>(found - lines.begin());
        }
    }
}

}  // namespace
