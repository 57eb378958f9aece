// The safe writer under the tool's files: temporary names, commits over links, a sequence's move
// that fails half way, and the table a signal handler empties.
#include "hostkit/SafeOutput.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

}  // namespace

// The temporary file is hidden beside the target under a name of its own each time, readable by
// us alone until it is complete, and replaces a link at the target instead of writing through it.
TEST(HostSafeOutput, ATempFileIsPrivateUntilCommittedAndReplacesALinkAtTheTarget) {
    TempDir dir;
    WriteTextFile(dir.File("victim.txt"), "someone else's");
    fs::create_symlink("victim.txt", dir.File("out.png"));
    TempFile first, second;
    std::string error;
    ASSERT_TRUE(first.Create(dir.File("out.png"), &error)) << error;
    ASSERT_TRUE(second.Create(dir.File("out.png"), &error)) << error;
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_EQ(fs::path(first.Path()).parent_path(), fs::path(dir.Path()));
    EXPECT_EQ(fs::path(first.Path()).filename().string().rfind(".out.png.", 0), 0u) << first.Path();
    EXPECT_EQ(ModeOf(first.Path()), 0600u);
    const std::string secondPath = second.Path();
    second.Abort();
    EXPECT_FALSE(PathExists(secondPath));

    ASSERT_TRUE(first.Write("new", 3, &error)) << error;
    ASSERT_TRUE(first.Commit(&error)) << error;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.File("out.png"))));
    EXPECT_EQ(ReadText(dir.File("out.png")), "new");
    EXPECT_EQ(ReadText(dir.File("victim.txt")), "someone else's");
    EXPECT_EQ(ModeOf(dir.File("out.png")), NewFileMode());
    EXPECT_EQ(dir.List().size(), 2u) << "a temporary file is left";
}

// Moves that fail part-way (here the third file to move is missing) put back every file they
// replaced and every old frame they took away; moves that succeed replace and remove exactly.
TEST(HostSafeOutput, AMoveThatFailsHalfWayLeavesTheOldFilesAsTheyWere) {
    const struct {
        const char* what;
        bool thirdMissing;
    } cases[] = {{"a failure", true}, {"success", false}};
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.File("new"));
        std::vector<FileMove> moves;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "f" + std::to_string(i) + ".png";
            if (i < 3) WriteTextFile(dir.File(name), "old " + name);
            if (!(c.thirdMissing && i == 2)) WriteTextFile(dir.File("new/" + name), "new " + name);
            moves.push_back({dir.File("new/" + name), dir.File(name)});
        }
        WriteTextFile(dir.File("f4.png"), "old f4.png");
        std::string error;
        const bool moved = CommitMoves(moves, {dir.File("f4.png")}, dir.File("new/.replaced"), true, &error);
        EXPECT_EQ(moved, !c.thirdMissing) << c.what << ": " << error;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "f" + std::to_string(i) + ".png";
            if (c.thirdMissing) {
                EXPECT_EQ(PathExists(dir.File(name)), i != 3) << c.what << ": " << name;
                if (i != 3) {
                    EXPECT_EQ(ReadText(dir.File(name)), "old " + name) << c.what;
                }
            } else {
                EXPECT_EQ(PathExists(dir.File(name)), i != 4) << c.what << ": " << name;
                if (i != 4) {
                    EXPECT_EQ(ReadText(dir.File(name)), "new " + name) << c.what;
                }
            }
        }
        EXPECT_FALSE(PathExists(dir.File("new/.replaced"))) << c.what;
        if (c.thirdMissing) {
            EXPECT_TRUE(Contains(error, "nothing was written")) << error;
        }
    }
}

// A folder where a file goes, or an existing file without -y, stops the move before anything moves.
TEST(HostSafeOutput, MovesAreRefusedBeforeAnythingMoves) {
    const struct {
        const char* what;
        bool folderInTheWay;
        bool overwrite;
        const char* message;
    } cases[] = {{"a folder", true, true, "it is a folder"}, {"an existing file without -y", false, false, "use -y"}};
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.File("new"));
        WriteTextFile(dir.File("new/a.png"), "new a");
        WriteTextFile(dir.File("new/b.png"), "new b");
        if (c.folderInTheWay)
            fs::create_directory(dir.File("b.png"));
        else
            WriteTextFile(dir.File("b.png"), "old b");
        std::string error;
        EXPECT_FALSE(CommitMoves({{dir.File("new/a.png"), dir.File("a.png")}, {dir.File("new/b.png"), dir.File("b.png")}},
                                 {}, dir.File("new/.replaced"), c.overwrite, &error))
            << c.what;
        EXPECT_TRUE(Contains(error, c.message)) << c.what << ": " << error;
        EXPECT_FALSE(PathExists(dir.File("a.png"))) << c.what;
        EXPECT_TRUE(PathExists(dir.File("new/a.png"))) << c.what;
    }
}

// What a signal handler calls: every registered file and folder (with what it holds) goes, and a
// file that was committed or forgotten stays.
TEST(HostSafeOutput, TheCleanupTableRemovesWhatIsRegistered) {
    TempDir dir;
    TempFile pending, committed;
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(pending.Create(dir.File("a.png"), &error)) << error;
    ASSERT_TRUE(committed.Create(dir.File("b.png"), &error)) << error;
    ASSERT_TRUE(committed.Commit(&error)) << error;
    ASSERT_TRUE(folder.Create(dir.File("v.mp4"), &error)) << error;
    EXPECT_EQ(ModeOf(folder.Path()), 0700u);
    for (int i = 0; i < 40; ++i) WriteTextFile(folder.File("frame" + std::to_string(i)), "x");
    const std::string pendingPath = pending.Path(), folderPath = folder.Path();
    CleanupTable::RemoveAllNow();
    EXPECT_FALSE(PathExists(pendingPath));
    EXPECT_FALSE(PathExists(folderPath));
    EXPECT_TRUE(PathExists(dir.File("b.png")));
}
