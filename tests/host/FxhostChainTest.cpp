// fxhost with a chain of effects (--fx PLUGIN ... --fx PLUGIN ...) and --matte person: what the
// chain hands from one effect to the next, which effect each option reaches, and the command
// lines it refuses before anything is written.
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the fxhost executable as a separate process, so the tests judge it only by exit code,
// captured output and the files it leaves behind.
ProcessResult Fxhost(const std::vector<std::string>& args) {
    return RunProcess(FXHOST_PATH, args);
}

// Recognised by the message text, not the exit code. If fxhost words this message differently,
// machines without GL report failures where they now skip.
bool NoGL(const ProcessResult& r) {
    return Contains(r.err, "no GL context");
}

// A failed read is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller therefore carries on with whatever `out` holds, but the test is already
// marked as failed.
Image ReadOrFail(const std::string& path) {
    Image out;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &out, &error)) << error;
    return out;
}

// Pixels whose bytes differ between two pictures of one size.
long DifferingPixels(const Image& a, const Image& b) {
    // Minus one satisfies neither kind of check made on the result: EXPECT_EQ with 0 fails and so
    // does EXPECT_GT with 0. Pictures of different sizes can thus never pass as "equal" or as
    // "changed".
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    long n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < 4; ++c)
                if (a.Pixel(x, y)[c] != b.Pixel(x, y)[c]) {
                    ++n;
                    // Leaves the channel loop only, so a pixel that differs in all four bytes
                    // still counts once.
                    break;
                }
    return n;
}

// Stops at the first pixel whose alpha is not 255. A picture without pixels counts as opaque.
bool AllOpaque(const Image& img) {
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            if (img.Pixel(x, y)[3] != 255) return false;
    return true;
}

#if defined(PASSTHROUGH_PATH) && defined(DOTWEAVER_PATH) && defined(GLOW_PATH)

TEST(HostGLFxhostChain, PassThroughTwiceIsPassThroughOnce) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 48, 32, 5, 7, 90);
    // An opaque picture and one with soft alpha: the hand-over keeps premultiplied colour as it is.
    for (const std::string& input : {ramp, std::string("demo:figure")}) {
        SCOPED_TRACE(input);
        // Both inputs write to the same two names, so the second round replaces the pictures of
        // the first; hence -y on the command lines.
        const std::string once = dir.File("once.png"), twice = dir.File("twice.png");
        ProcessResult r = Fxhost({"render", "--in", input, "--size", "48x32", "--fx", PASSTHROUGH_PATH, "--out", once,
                                  "-q", "-y"});
        // Has to come before the exit code is asserted, or a machine without GL would fail here
        // instead of skipping.
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Fxhost({"render", "--in", input, "--size", "48x32", "--fx", PASSTHROUGH_PATH, "--fx", PASSTHROUGH_PATH,
                    "--out", twice, "-q", "-y"});
        // Must be fatal: in the second round twice.png still exists from the first, and going on
        // after a failed run would compare a stale picture.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(DifferingPixels(ReadOrFail(once), ReadOrFail(twice)), 0);
    }
}

// A generator heads a chain and a mixer takes --in2 wherever it stands; a pass-through beside
// either changes nothing.
TEST(HostGLFxhostChain, GeneratorsAndMixersTakeTheirPlaceInAChain) {
    TempDir dir;
    const std::string pass = PASSTHROUGH_PATH, mixer = TEST_MIXER_PATH, generator = TEST_GENERATOR_PATH;
    const std::vector<std::string> mix = {"--in", "demo:still", "--in2", "demo:figure"};
    struct Case {
        const char* name;
        // `chain` holds the two effects given with --fx, `alone` the same effect without the
        // pass-through, given with --plugin. Comparing them also checks that both ways of naming a
        // plugin render the same.
        std::vector<std::string> chain, alone;
    };
    // "mixer second", for example, compares `--fx pass --fx mixer` with `--plugin mixer`, both at
    // 64x36 with demo:still as --in and demo:figure as --in2. The options are not tied to a
    // position, so the mixer must find its second input as effect 2 just as it does as effect 1.
    const std::vector<Case> cases = {
        {"mixer first", {"--fx", mixer, "--fx", pass}, {"--plugin", mixer}},
        {"mixer second", {"--fx", pass, "--fx", mixer}, {"--plugin", mixer}},
        {"generator first", {"--fx", generator, "--fx", pass}, {"--plugin", generator}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads the plugin path from the end of `alone`, so that path has to stay the last element
        // of each case.
        const bool generated = c.alone.back() == generator;
        std::vector<std::string> common = {"render", "--size", "64x36", "-q", "-y"};
        // A generator makes its own picture, so its case runs with neither --in nor --in2.
        if (!generated) common.insert(common.end(), mix.begin(), mix.end());
        std::vector<std::string> chained = common, alone = common;
        chained.insert(chained.end(), c.chain.begin(), c.chain.end());
        chained.insert(chained.end(), {"--out", dir.File("chain.png")});
        alone.insert(alone.end(), c.alone.begin(), c.alone.end());
        alone.insert(alone.end(), {"--out", dir.File("alone.png")});
        ProcessResult r = Fxhost(chained);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Fxhost(alone);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(DifferingPixels(ReadOrFail(dir.File("chain.png")), ReadOrFail(dir.File("alone.png"))), 0);
    }
}

// Renders in two ways: in stages, where the first effect goes to middle.png and a second run reads
// that file, and as one chain. The two results must match in every byte, which shows that the
// chain adds or loses nothing between its effects.
TEST(HostGLFxhostChain, TwoEffectsEqualTheFirstWrittenToAFileAndFedToTheSecond) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 96, 64, 2, 3, 120);
    const std::string glow = GLOW_PATH;
    // The first effect's output is opaque here, so its PNG is the texture the chain hands on.
    const std::string middle = dir.File("middle.png"), chained = dir.File("chained.png"), staged = dir.File("staged.png");
    ProcessResult r = Fxhost({"render", "--in", ramp, "--fx", DOTWEAVER_PATH, "--out", middle,
                              "-q"});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image first = ReadOrFail(middle);
    // PNG stores straight alpha while the chain hands on premultiplied colour. With soft alpha the
    // trip through the file could round colours, and the staged picture could differ although the
    // chain is right.
    ASSERT_TRUE(AllOpaque(first)) << "the check needs an opaque intermediate";
    r = Fxhost({"render", "--in", middle, "--fx", glow, "--out", staged, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Fxhost({"render", "--in", ramp, "--fx", DOTWEAVER_PATH, "--fx", glow, "--out", chained,
                "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image a = ReadOrFail(chained), b = ReadOrFail(staged);
    EXPECT_EQ(DifferingPixels(a, b), 0);
    // The second effect did something: the chain is not the first effect alone.
    EXPECT_GT(DifferingPixels(a, first), 0);
}

#endif

#if defined(PASSTHROUGH_PATH)

// The test effect paints its own Amount into green and a held Pulse into red; the pass-through
// around it shows where each option went.
TEST(HostGLFxhostChain, OptionsBindToTheEffectTheyFollow) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 16, 16, 1, 1, 77);
    const std::string preset = dir.File("amount.json");
    // An Amount of 0.4 shows as green 102 (0.4 * 255). The "set over preset" case loads this same
    // file and expects 255, so --set must win over the preset.
    WriteTextFile(preset, "{\"values\": {\"Amount\": 0.4}}");
    const std::string signals = TEST_SIGNALS_PATH, pass = PASSTHROUGH_PATH;
    struct Case {
        const char* name;
        std::vector<std::string> chain;
        int red, green;  // of the output, which the last Test Signals effect paints
    };
    // Green is Amount * 255: 0.2 gives 51, 0.6 gives 153, 0.8 gives 204. Cases that leave Amount
    // unset expect 128, about half. In "hold on the other" the first effect holds Pulse, but the
    // second paints over it without a hold, so red is 0; a hold that leaked to the second effect
    // would show as 255.
    const std::vector<Case> cases = {
        {"first of two", {"--fx", signals, "--set", "Amount=0.2", "--fx", pass}, 0, 51},
        {"second of two", {"--fx", pass, "--fx", signals, "--set", "Amount=0.8"}, 0, 204},
        {"each its own", {"--fx", signals, "--set", "Amount=0.2", "--fx", signals, "--set", "Amount=0.6"}, 0, 153},
        {"the first's value stays with it", {"--fx", signals, "--fx", signals, "--set", "Amount=0.2", "--fx", pass}, 0, 51},
        {"held event", {"--fx", signals, "--hold", "Pulse", "--fx", pass}, 255, 128},
        {"hold on the other", {"--fx", signals, "--hold", "Pulse", "--fx", signals}, 0, 128},
        {"preset", {"--fx", pass, "--fx", signals, "--preset", preset}, 0, 102},
        {"set over preset", {"--fx", signals, "--preset", preset, "--set=Amount=1"}, 0, 255},
        {"--fx=PLUGIN", {"--fx=" + signals, "--set", "Amount=0.2"}, 0, 51},
        {"command options between", {"--fx", signals, "--size", "16x16", "--set", "Amount=0.6", "--bpm", "90"}, 0, 153},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", "--in", ramp, "--out", dir.File("o.png"), "-y", "-q"};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        // Fatal because o.png is shared by all cases: after a failed run the file of the previous
        // case would be read and judged.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image out = ReadOrFail(dir.File("o.png"));
        // One pixel near the middle is enough, as the effect paints red and green evenly here. The
        // tolerance of 1 covers rounding, such as 0.5 * 255 = 127.5.
        EXPECT_NEAR(out.Pixel(8, 8)[0], c.red, 1);
        EXPECT_NEAR(out.Pixel(8, 8)[1], c.green, 1);
        // Blue is the 77 given to WriteRampPng. Neither effect may alter it, so it is compared
        // without tolerance, and it proves that the input picture travelled through the whole
        // chain.
        EXPECT_EQ(out.Pixel(8, 8)[2], 77);
    }
}

// A sheet's rows and columns vary the last effect; the ones before it keep their own --set.
TEST(HostGLFxhostChain, SheetVariesTheLastEffect) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 16, 16, 1, 1, 77);
    const std::string signals = TEST_SIGNALS_PATH, pass = PASSTHROUGH_PATH;
    struct Case {
        std::vector<std::string> chain;
        int exitCode;
    };
    // The last case is refused with 2 because --rows goes to the pass-through, which has no
    // Amount; that the effect before it has one does not help.
    const std::vector<Case> cases = {
        {{"--fx", pass, "--fx", signals, "--rows", "Amount=0,1"}, 0},
        {{"--fx", signals, "--set", "Amount=0.3", "--fx", signals, "--rows", "Style", "--cols", "Amount=0,1"}, 0},
        {{"--fx", signals, "--fx", pass, "--rows", "Amount=0,1"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sheet", "--in", ramp, "--size", "16x16", "--out", dir.File("s.png"), "-y", "-q"};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        // Not fatal, so that the file check and the removal below still happen after a wrong exit
        // code.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The sheet must exist exactly when the run was meant to succeed: a refused command line
        // may not leave a file.
        EXPECT_EQ(PathExists(dir.File("s.png")), c.exitCode == 0);
        // Each case needs a clean start. Without this, the refused last case would find the sheet
        // of the case before it and fail.
        std::remove(dir.File("s.png").c_str());
    }
}

TEST(HostFxhostChain, BadChainsAreRefusedNamingTheEffectBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 16, 16, 1, 1, 77);
    // Exists but cannot be loaded, unlike none.so, which is never created. The two take different
    // paths: a missing file is exit code 2, a file that fails to load as a plugin is 1.
    const std::string notPlugin = dir.File("broken.so");
    WriteTextFile(notPlugin, "not a library");
    const std::string pass = PASSTHROUGH_PATH, signals = TEST_SIGNALS_PATH;
    struct Case {
        const char* name;
        std::vector<std::string> chain;
        int exitCode;
        // Every one of these fragments has to appear in the error output, in any order.
        std::vector<std::string> says;
    };
    // Effects are counted from 1 in the messages, so "effect 2 of 2" is the last --fx. The files
    // a.json and b.json are never created: the second --preset has to be refused for being a
    // second one, not for a file that cannot be opened.
    const std::vector<Case> cases = {
        {"set before any --fx", {"--set", "Amount=1", "--fx", signals}, 2, {"before any --fx"}},
        {"--fx without a plugin", {"--fx"}, 2, {"--fx needs a plugin"}},
        {"--fx followed by an option", {"--fx", "--set", "Amount=1"}, 2, {"--fx needs a plugin"}},
        {"plugin as well as --fx", {"--plugin", pass, "--fx", signals}, 2, {"as well as --fx"}},
        {"missing plugin", {"--fx", pass, "--fx", dir.File("none.so")}, 2, {"none.so", "not found"}},
        {"unknown name", {"--fx", "QorNothing"}, 2, {"QorNothing", "QorAlpha"}},
        {"not a library", {"--fx", pass, "--fx", notPlugin}, 1, {"effect 2 of 2", "broken.so"}},
        {"no entry point", {"--fx", NOENTRY_LIBRARY_PATH, "--fx", pass}, 1, {"effect 1 of 2", "fx_host_noentry"}},
        {"option of another effect", {"--fx", signals, "--fx", pass, "--set", "Amount=1"}, 2, {"effect 2 of 2", "Amount"}},
        {"hold of another effect", {"--fx", pass, "--hold", "Pulse", "--fx", signals}, 2, {"effect 1 of 2", "Pulse"}},
        {"two presets", {"--fx", signals, "--preset", "a.json", "--preset", "b.json"}, 2, {"two --preset"}},
        {"generator after an effect", {"--fx", pass, "--fx", TEST_GENERATOR_PATH}, 2, {"effect 2 of 2", "generator"}},
        {"mixer without its second input", {"--fx", pass, "--fx", TEST_MIXER_PATH}, 2, {"effect 2 of 2", "mixer", "--in2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File("out.png");
        std::vector<std::string> args = {"render", "--in", ramp, "--out", out, "-q"};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& text : c.says) EXPECT_TRUE(Contains(r.err, text)) << r.err;
        // All cases share this one name and none may create it, so no clean-up is needed between
        // them.
        EXPECT_FALSE(PathExists(out));
    }
}

#endif

#if defined(ALPHA_PATH) && defined(PASSTHROUGH_PATH)

// --matte person is Qor Alpha in front of the effect: the same matte, bit for bit, as the plugin
// run alone with the parameters the options name.
TEST(HostGLFxhostChain, MattePersonGivesThePluginsOwnMatte) {
    const std::string photo = "/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png";
    if (!PathExists(photo)) GTEST_SKIP() << "the photograph of python3-imageio is not installed";
    TempDir dir;
    const std::string alpha = ALPHA_PATH, pass = PASSTHROUGH_PATH;
    struct Case {
        const char* name;
        std::vector<std::string> matte;
        std::vector<std::string> alone;
    };
    // Each pair spells one setup in two ways. --matte-preview stands for View=Matte, and the three
    // numbers of --matte-region become Region_X, Region_Y and Region_Size in that order:
    // 0.45,0.4,0.7 sets them to 0.45, 0.4 and 0.7.
    const std::vector<Case> cases = {
        {"preview", {"--matte", "person", "--matte-preview"}, {"--fx", alpha, "--set", "View=Matte"}},
        {"cut-out before an effect", {"--matte", "person", "--fx", pass}, {"--fx", alpha, "--fx", pass}},
        {"region, follow, refine, smooth",
         {"--matte", "person", "--matte-region", "0.45,0.4,0.7", "--matte-follow", "0.5", "--matte-refine", "0.2",
          "--matte-smooth", "0.9", "--matte-preview"},
         {"--fx", alpha, "--set", "View=Matte", "--set", "Region_X=0.45", "--set", "Region_Y=0.4", "--set",
          "Region_Size=0.7", "--set", "Follow=0.5", "--set", "Refine=0.2", "--set", "Smooth=0.9"}},
    };
    std::vector<Image> previews;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> viaMatte = {"render", "--in", photo, "--out", dir.File("matte.png"), "-q", "-y"};
        viaMatte.insert(viaMatte.end(), c.matte.begin(), c.matte.end());
        std::vector<std::string> viaPlugin = {"render", "--in", photo, "--out", dir.File("alone.png"), "-q", "-y"};
        viaPlugin.insert(viaPlugin.end(), c.alone.begin(), c.alone.end());
        ProcessResult r = Fxhost(viaMatte);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Fxhost(viaPlugin);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image a = ReadOrFail(dir.File("matte.png"));
        EXPECT_EQ(DifferingPixels(a, ReadOrFail(dir.File("alone.png"))), 0);
        // Keeps only the pictures that show the matte itself; the cut-out case is left out. The
        // test looks at the last option only, so --matte-preview has to stay at the end of a
        // case's list.
        if (c.matte.back() == "--matte-preview") previews.push_back(a);
    }
    // Fatal, since the code below indexes both entries: [0] is the plain preview, [1] the one with
    // region, follow, refine and smooth set.
    ASSERT_EQ(previews.size(), 2u);
    // A matte from the first frame on: grey, with the person white and the room around black.
    long white = 0, black = 0, colour = 0;
    const Image& m = previews.front();
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) {
            const std::uint8_t* p = m.Pixel(x, y);
            // Any pixel with unequal channels counts as coloured. As none may occur, red alone can
            // stand for the grey level in the two counts below.
            if (p[0] != p[1] || p[1] != p[2]) ++colour;
            if (p[0] > 200) ++white;
            if (p[0] < 55) ++black;
        }
    // Widened before the multiplication, so the product is not computed in int.
    const long all = static_cast<long>(m.Width()) * m.Height();
    EXPECT_EQ(colour, 0);
    // Levels from 55 to 200 count as neither, so soft edges do not matter. More than a tenth of
    // the picture on each side rules out a matte that is nearly all white or all black.
    EXPECT_GT(white, all / 10);
    EXPECT_GT(black, all / 10);
    // The options reached the plugin: another region and finish give another matte.
    EXPECT_GT(DifferingPixels(previews[0], previews[1]), 0);
}

TEST(HostFxhostChain, PersonOptionsAreCheckedAndBelongToPerson) {
    TempDir dir;
    const std::string ramp = WriteRampPng(dir, 16, 16, 1, 1, 77);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The region needs exactly three plain decimal numbers in range: two, four and a size of 0.05
    // are refused. strtod would read 0x1 as 1 and stop at the x of 0.6x, so both forms must be
    // turned down explicitly. The last two cases use valid values, but with another matte or none
    // at all, and the message has to name --matte person.
    const std::vector<Case> cases = {
        {{"--matte", "person", "--matte-region", "0.5,0.5"}, "X,Y,SIZE"},
        {{"--matte", "person", "--matte-region", "0.5,0.5,0.05"}, "X,Y,SIZE"},
        {{"--matte", "person", "--matte-region", "0.5,0.5,0.5,1"}, "X,Y,SIZE"},
        {{"--matte", "person", "--matte-region", "0x1,0.5,0.5"}, "X,Y,SIZE"},
        {{"--matte", "person", "--matte-region", "0.3,0.4,0.6x"}, "X,Y,SIZE"},
        {{"--matte", "person", "--matte-follow", "2"}, "--matte-follow"},
        {{"--matte", "person", "--matte-smooth", "-1"}, "--matte-smooth"},
        {{"--matte", "key:green", "--matte-refine", "0.5"}, "--matte person"},
        {{"--matte-follow", "0.5"}, "--matte person"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"render", "--in", ramp, "--out", dir.File("out.png"), "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // There is no skip for a missing GL context here: the options must be refused with exit
        // code 2 on such a machine too.
        const ProcessResult r = Fxhost(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(PathExists(dir.File("out.png")));
    }
}

#endif

#if defined(ALPHA_PATH) && defined(DOTWEAVER_PATH)

// In order of the chain, and in the order a reader meets them.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
    // Where the next search starts. Other text may stand between two parts, but their order must
    // hold.
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        // Steps past the match, so one occurrence cannot serve for two equal parts in a row: {"a",
        // "a"} is not found in "ba".
        at += part.size();
    }
    return true;
}

TEST(HostGLFxhostChain, InfoAndPresetsDescribeEachEffect) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inOrder;
    };
    // Plugins are given by path and by name, and the name in two spellings, qordotweaver and
    // QorDotweaver, so letter case must not matter. The order carries meaning: "no shipped preset
    // fits" has to stand between the headings of effects 1 and 2, which ties it to Qor Alpha.
    const std::vector<Case> cases = {
        {{"info", "--fx", ALPHA_PATH, "--fx", "qordotweaver"},
         {"Effect 1 of 2", "Qor Alpha", "Region_Size", "Effect 2 of 2", "Qor Dotweaver", "Material"}},
        {{"info", "--json", "--fx", "QorDotweaver", "--fx", ALPHA_PATH},
         {"[", "\"name\": \"Qor Dotweaver\"", "\"position\": 1", "\"name\": \"Qor Alpha\"", "\"position\": 2", "]"}},
        {{"presets", "--fx", "QorAlpha", "--fx", DOTWEAVER_PATH},
         {"Effect 1 of 2: Qor Alpha", "no shipped preset fits", "Effect 2 of 2: Qor Dotweaver", "line-to-crackle",
          "newsprint"}},
    };
    for (const Case& c : cases) {
        // Two words tell the cases apart ("info --fx", "info --json", "presets --fx"). Each case
        // needs at least two arguments for this.
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const ProcessResult r = Fxhost(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(InOrder(r.out, c.inOrder)) << r.out;
    }
}

#endif

}  // namespace
