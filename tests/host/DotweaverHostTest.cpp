// The host kit against the real plugin: its parameter table read through plugMain, and fxhost
// resolving names, display names, labels and ranges from it.
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"

#include "HostTestSupport.h"
#include "../gl/DotweaverParamTable.h"

#include <gtest/gtest.h>

#ifdef DOTWEAVER_PATH

namespace {

// The 48 x 27 size is what the render test below expects back from its output.
std::string WriteInput(const TempDir& dir) { return WriteRampPng(dir, 48, 27, 5, 9, 150); }

}  // namespace

// Needs no GL context, unlike the HostGL tests below: the table is there as soon as the session is
// open.
TEST(HostDotweaver, GlobalTableReadsThroughPlugMain) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.Open(DOTWEAVER_PATH, &error)) << error;
    EXPECT_EQ(session.Identity().uniqueId, "Q7DW");
    EXPECT_EQ(session.Identity().name, "Qor Dotweaver");
    const ParamTable& table = session.Params();
    const auto& expected = fxtest::DotweaverTable();
    ASSERT_EQ(table.Size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParamInfo* p = table.Find(expected[i].name);
        ASSERT_NE(p, nullptr) << expected[i].name;
        // Together with the equal sizes checked above, a matching index for each name pins the
        // order of the table, not just its content.
        EXPECT_EQ(p->index, i) << expected[i].name;
    }

    const ParamInfo* mode = table.Find("Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->IsOption());
    // Has to stop the test on a mismatch, because labels[0] is read next.
    ASSERT_EQ(mode->labels.size(), 3u);
    EXPECT_EQ(mode->labels[0], "Hex Color");
    // An option's value is written as its label, not as a number.
    EXPECT_EQ(mode->FormatValue(mode->defaultValue), "Hex Color");
    EXPECT_EQ(mode->KindWithArticle(), "an option");

    const ParamInfo* size = table.Find("Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->KindName(), "range");
    EXPECT_EQ(size->KindWithArticle(), "a range");
    EXPECT_FLOAT_EQ(size->defaultValue, 14.0f);
    EXPECT_FLOAT_EQ(size->min, 3.0f);
    EXPECT_FLOAT_EQ(size->max, 40.0f);
}

TEST(HostGLDotweaver, DisplayNamesComeFromAnInstance) {
    // Declared before the session and the renderer: locals are destroyed in reverse order, so the
    // context outlives both.
    EglContext context;
    std::string error;
    if (!context.Create(&error)) FX_SKIP_WITHOUT_GL("no GL context: " + error);
    PluginSession session;
    ASSERT_TRUE(session.Open(DOTWEAVER_PATH, &error)) << error;
    HostRenderer renderer(session.Library());
    ASSERT_TRUE(renderer.Create(Image(32, 18), 32, 18, &error)) << error;
    // Display names are taken from a live instance, so this comes after Create and before the
    // lookup by "Volume 3D".
    session.RefreshDisplayNames(renderer.Instance());
    const ParamInfo* volume = session.Params().Find("Volume 3D");
    ASSERT_NE(volume, nullptr);
    // The lookup went by display name, yet the entry keeps its own name with the underscore.
    EXPECT_EQ(volume->name, "Volume_3D");
    ParamAssignment assignment;
    EXPECT_TRUE(session.Params().ParseAssignment("Volume 3D=0.5", &assignment, &error)) << error;
    renderer.Release();
}

TEST(HostGLDotweaver, FxhostRendersWithNamedSettings) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    // Covers three ways to write a setting: an option by its label, a parameter by its display
    // name, and one by its underscored name.
    const ProcessResult r = RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("o.png"),
                                                     "--frames", "3", "--set", "Mode=Line Screen", "--set",
                                                     "Volume 3D=0.5", "--set", "Render_Scale=1"});
    // Must come before the exit code is checked, or a machine without GL would report a failure
    // instead of a skip.
    if (Contains(r.err, "no GL context")) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A setting that resolves only with a complaint counts as a failure too.
    EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
    Image out;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("o.png"), &out, &error)) << error;
    EXPECT_EQ(out.Width(), 48);
    EXPECT_EQ(out.Height(), 27);
}

TEST(HostGLDotweaver, FxhostStatesTheRangeOfAValueOutside) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    const ProcessResult r =
        RunProcess(FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("o.png"), "--set", "Size=50"});
    if (Contains(r.err, "no GL context")) FX_SKIP_WITHOUT_GL(r.err);
    // Size ends at 40, so 50 is refused with exit code 2 rather than clamped, the message gives
    // the range, and no picture is written.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "3 to 40")) << r.err;
    EXPECT_FALSE(PathExists(dir.File("o.png")));
}

TEST(HostGLDotweaver, FxhostListsTheLabelsOfAnUnknownOption) {
    TempDir dir;
    const std::string input = WriteInput(dir);
    const ProcessResult r = RunProcess(
        FXHOST_PATH, {"render", DOTWEAVER_PATH, "--in", input, "--out", dir.File("o.png"), "--set", "Mode=Blur"});
    if (Contains(r.err, "no GL context")) FX_SKIP_WITHOUT_GL(r.err);
    EXPECT_EQ(r.exitCode, 2);
    // Blur is none of the three labels Mode has, and the message must offer all of them.
    for (const char* label : {"Hex Color", "Line Screen", "Crackle"}) EXPECT_TRUE(Contains(r.err, label)) << r.err;
}

#else

// Stands in when DOTWEAVER_PATH is not defined, so that the run shows a skipped test instead of
// silently having none.
TEST(HostDotweaver, NeedsThePlugin) {
    GTEST_SKIP() << "the plugin is not part of this build";
}

#endif
