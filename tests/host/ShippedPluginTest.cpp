// What ships with fxhost: the plugin found beside the tool, the presets folder, saving a command
// line as a preset, and the README's preset example doing what its text says.
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

ProcessResult Fxhost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProcess(FXHOST_PATH, args, env);
}

bool NoGL(const ProcessResult& r) { return Contains(r.err, "no GL context"); }

// The shader clock follows the host's, so two renders of one command line match exactly.
const std::vector<std::string> kRepeatable = {"FX_DEMO_CLOCK=1"};

Image ReadPngOrFail(const std::string& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &img, &error)) << error;
    return img;
}

int MaxDifference(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.ByteSize(); ++i) worst = std::max(worst, std::abs(a.Data()[i] - b.Data()[i]));
    return worst;
}

// The first ```json block after the README's preset heading.
std::string ReadmePresetExample() {
    std::ifstream in(README_PATH);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t section = all.find("### Presets");
    const size_t open = all.find("```json\n", section);
    const size_t close = all.find("```", open + 8);
    if (section == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
    return all.substr(open + 8, close - open - 8);
}

}  // namespace

TEST(HostShipped, PresetsAreListedWithTheirDescriptions) {
    const ProcessResult r = Fxhost({"presets"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"newsprint", "blueprint-lines", "cracked-poster", "studio-cutout"})
        EXPECT_TRUE(Contains(r.out, name)) << r.out;
    EXPECT_TRUE(Contains(r.out, "Newsprint: a fine diagonal line screen")) << r.out;
}

TEST(HostShipped, VersionAndHelpForACommand) {
    const ProcessResult version = Fxhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(Contains(version.out, "fxhost 1.")) << version.out;
    const ProcessResult help = Fxhost({"help", "render"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "--in2")) << help.out;
    EXPECT_TRUE(Contains(help.out, "--save-preset")) << help.out;
    const ProcessResult bad = Fxhost({"help", "rendr"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.err, "unknown command 'rendr'")) << bad.err;
}

TEST(HostShipped, WithoutThePluginBesideItTheToolSaysWhereItLooked) {
    // A copy of the tool in an empty folder has no plugin beside it, wherever it is run from.
    TempDir dir;
    namespace fs = std::filesystem;
    fs::copy_file(FXHOST_PATH, dir.File("fxhost"));
    const ProcessResult r = RunProcess(dir.File("fxhost"), {"info"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "--plugin PATH")) << r.err;
    EXPECT_TRUE(Contains(r.err, dir.Path())) << r.err;
}

#ifdef DOTWEAVER_PATH

TEST(HostShipped, DefaultPluginIsFoundBesideTheToolFromAnotherFolder) {
    TempDir dir;
    // Run from an unrelated working folder: the plugin is found relative to the executable.
    const ProcessResult r = RunProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" info --no-instance", dir.Path(),
                                                   FXHOST_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Qor Dotweaver")) << r.out;
    namespace fs = std::filesystem;
    EXPECT_TRUE(Contains(r.out, fs::path(DOTWEAVER_PATH).lexically_normal().string())) << r.out;
}

TEST(HostGLShipped, SavedPresetRendersLikeTheCommandLineItCameFrom) {
    TempDir dir;
    const std::vector<std::string> common = {"--in", "demo:still", "--size", "96x54"};
    std::vector<std::string> first = {"render", "--preset", "newsprint", "--set", "Size=9", "--save-preset",
                                      dir.File("mine.json"), "--out", dir.File("a.png")};
    first.insert(first.end(), common.begin(), common.end());
    const ProcessResult r = Fxhost(first, kRepeatable);
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream saved(dir.File("mine.json"));
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_TRUE(Contains(text.str(), "\"Mode\": \"Line Screen\"")) << text.str();
    EXPECT_TRUE(Contains(text.str(), "\"Size\": 9")) << text.str();

    std::vector<std::string> second = {"render", "--preset", dir.File("mine.json"), "--out", dir.File("b.png")};
    second.insert(second.end(), common.begin(), common.end());
    const ProcessResult again = Fxhost(second, kRepeatable);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(MaxDifference(ReadPngOrFail(dir.File("a.png")), ReadPngOrFail(dir.File("b.png"))), 0);

    // Unknown names list the shipped presets; a name never reaches outside the preset folders.
    for (const char* name : {"no-such-look", ".."}) {
        const ProcessResult unknown = Fxhost({"render", "--preset", name, "--out", dir.File("c.png"), "--in", "demo:still"});
        EXPECT_EQ(unknown.exitCode, 2) << name;
        EXPECT_TRUE(Contains(unknown.err, "presets are: blueprint-lines, cracked-poster")) << unknown.err;
    }
    EXPECT_FALSE(PathExists(dir.File("c.png")));
}

TEST(HostGLShipped, ReadmePresetExampleShowsLineScreenBeforeItsFirstModeKeyframe) {
    TempDir dir;
    const std::string example = ReadmePresetExample();
    ASSERT_TRUE(Contains(example, "\"keyframes\"")) << example;
    WriteTextFile(dir.File("readme.json"), example);
    const std::vector<std::string> common = {"--in", "demo:still", "--size", "96x54", "--frames", "1"};
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", DOTWEAVER_PATH, "--out", dir.File(out)};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return Fxhost(args, kRepeatable);
    };
    const ProcessResult r = render("readme.png", {"--preset", dir.File("readme.json")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Frame 0: the values entry (Line Screen, Chroma 0.8), Size from its keyframe at 0, Volume 3D at
    // its default until its own first keyframe.
    ASSERT_EQ(render("line.png", {"--set", "Mode=Line Screen", "--set", "Size=5", "--set", "Chroma=0.8"}).exitCode, 0);
    ASSERT_EQ(render("crackle.png", {"--set", "Mode=Crackle", "--set", "Size=5", "--set", "Chroma=0.8"}).exitCode, 0);
    const Image readme = ReadPngOrFail(dir.File("readme.png"));
    EXPECT_EQ(MaxDifference(readme, ReadPngOrFail(dir.File("line.png"))), 0);
    EXPECT_GT(MaxDifference(readme, ReadPngOrFail(dir.File("crackle.png"))), 32);
}

#endif  // DOTWEAVER_PATH
