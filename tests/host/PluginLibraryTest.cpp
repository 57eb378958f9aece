// The loader's refusals: files that are missing, not libraries, or not plugins. No GL needed.
#include "hostkit/PluginLibrary.h"
#include "hostkit/PluginSession.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace ffgl;

TEST(HostPluginLibrary, MissingFileIsNamed) {
    PluginLibrary lib;
    std::string error;
    EXPECT_FALSE(lib.Load("/nonexistent/plugin.so", &error));
    // The path itself is looked for rather than a fixed phrase, so the loader may reword its
    // message as long as it still says which file it tried.
    EXPECT_NE(error.find("/nonexistent/plugin.so"), std::string::npos) << error;
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(HostPluginLibrary, FolderIsRefused) {
    TempDir dir;
    PluginLibrary lib;
    std::string error;
    // The folder exists, so the refusal has to come from the kind of path and not from a failed
    // lookup.
    EXPECT_FALSE(lib.Load(dir.Path(), &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(HostPluginLibrary, TextFileIsNotALibrary) {
    TempDir dir;
    WriteTextFile(dir.File("fake.so"), "not an ELF file");
    PluginLibrary lib;
    std::string error;
    EXPECT_FALSE(lib.Load(dir.File("fake.so"), &error));
    EXPECT_NE(error.find("not a loadable library"), std::string::npos) << error;
}

TEST(HostPluginLibrary, LibraryWithoutPlugMainIsRefused) {
    PluginLibrary lib;
    std::string error;
    EXPECT_FALSE(lib.Load(NOENTRY_LIBRARY_PATH, &error));
    EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(HostPluginLibrary, UnloadedLibraryAnswersFail) {
    // The object is const and never loaded, so each call below must be a const member that copes
    // without a library: FF_FAIL, an empty optional, false or 0.
    const PluginLibrary lib;
    EXPECT_EQ(lib.CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, FF_FAIL);
    EXPECT_FALSE(lib.Info().has_value());
    EXPECT_FALSE(lib.NumParameters().has_value());
    EXPECT_FALSE(lib.InitialiseV2());
    EXPECT_EQ(lib.Capability(FF_CAP_SET_TIME), 0u);
}

TEST(HostPluginLibrary, BothPointerFailureForms) {
    EXPECT_TRUE(PluginLibrary::IsFailPointer(nullptr));
    // With 64-bit pointers this is 0x00000000FFFFFFFF, not a pointer with every bit set, so
    // comparing against a cast -1 would miss it.
    EXPECT_TRUE(PluginLibrary::IsFailPointer(reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFFu})));
    int x = 0;
    EXPECT_FALSE(PluginLibrary::IsFailPointer(&x));
}

TEST(HostPluginSession, OpenPassesTheLoaderErrorOn) {
    PluginSession session;
    std::string error;
    // This is the same library as in the loader's own test, so a session that swallowed the
    // loader's reason would be caught here.
    EXPECT_FALSE(session.Open(NOENTRY_LIBRARY_PATH, &error));
    EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
    EXPECT_FALSE(session.IsOpen());
}
