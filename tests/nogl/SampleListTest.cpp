// samples/plugins.txt is the one list the builds read: a sample folder left out of it would never
// be built, tested or shipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compares the list with the folders in both directions. The first loop parses each entry, checks
// its form and its folder, and collects the names; the second walks the disk and looks each folder
// up in that set.
TEST(SampleList, EverySampleFolderIsListedOnceAndEveryEntryHasAFolder) {
    const std::filesystem::path samples = std::filesystem::path(FX_SOURCE_DIR) / "samples";
    std::ifstream list(samples / "plugins.txt");
    ASSERT_TRUE(list) << "samples/plugins.txt";
    std::set<std::string> listed;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, base, extra;
        fields >> name >> base;
        EXPECT_TRUE(base == "ffgl" || base == "framework") << line;
        // Reading a third field must fail, so an entry holds exactly a name and a base.
        EXPECT_FALSE(fields >> extra) << line;
        EXPECT_TRUE(listed.insert(name).second) << name << " listed twice";
        EXPECT_TRUE(std::filesystem::is_directory(samples / name)) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.is_directory()) {
            EXPECT_EQ(listed.count(entry.path().filename().string()), 1u) << entry.path() << " is not in plugins.txt";
        }
    }
    // Catches a list holding only comments and blank lines.
    EXPECT_FALSE(listed.empty());
}

}  // namespace
