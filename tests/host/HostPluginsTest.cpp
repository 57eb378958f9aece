// The host as a complete FFGL 2 host, driven through the small test plugins built from our own
// FFGL layer: a generator, a two-input mixer, and an effect with an event that renames and hides
// its parameters. Suites named HostGL* need a GL context (in process or in fxhost) and skip without one.
#include "hostkit/EglContext.h"
#include "hostkit/FftSignal.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/InputFeed.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

ProcessResult Fxhost(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProcess(FXHOST_PATH, args, env);
}

bool NoGL(const ProcessResult& r) { return Contains(r.err, "no GL context"); }

Image ReadPngOrFail(const std::string& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(path, &img, &error)) << error;
    return img;
}

// A w x h picture of one straight-alpha colour.
std::string WriteFlatPng(const TempDir& dir, const std::string& name, int w, int h, std::array<std::uint8_t, 4> rgba) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) img.Pixel(x, y)[c] = rgba[c];
    std::string error;
    EXPECT_TRUE(img.WritePng(dir.File(name), &error)) << error;
    return dir.File(name);
}

void WriteFloats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

class HostGLPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!context.Create(&why)) FX_SKIP_WITHOUT_GL("no GL context: " + why);
    }
    EglContext context;
};

}  // namespace

// What the plugins declare is read without an instance: groups, separators, visibility, buffers.
TEST(HostPlugins, TablesCarryGroupsSeparatorsVisibilityAndBuffers) {
    PluginSession signals;
    std::string error;
    ASSERT_TRUE(signals.Open(TEST_SIGNALS_PATH, &error)) << error;
    const ParamTable& t = signals.Params();
    ASSERT_EQ(t.Size(), 5u);
    EXPECT_TRUE(t.Find("Pulse")->IsEvent());
    EXPECT_EQ(t.Find("Pulse")->group, "Trigger");
    EXPECT_EQ(t.Find("Style")->group, "Look");
    EXPECT_EQ(t.Find("Style")->separators, std::vector<ffgl::FFUInt32>{2});
    EXPECT_FALSE(t.Find("Detail")->visible);
    EXPECT_TRUE(t.Find("Amount")->visible);

    PluginSession generator;
    ASSERT_TRUE(generator.Open(TEST_GENERATOR_PATH, &error)) << error;
    EXPECT_EQ(generator.Capabilities().maxInputs, 0u);
    const ParamInfo* spectrum = generator.Params().Find("Spectrum");
    ASSERT_NE(spectrum, nullptr);
    EXPECT_TRUE(spectrum->IsBuffer());
    EXPECT_EQ(spectrum->usage, ffgl::FF_USAGE_FFT);
    EXPECT_EQ(spectrum->elementCount, 64u);

    PluginSession mixer;
    ASSERT_TRUE(mixer.Open(TEST_MIXER_PATH, &error)) << error;
    EXPECT_EQ(mixer.Capabilities().minInputs, 2u);
    EXPECT_EQ(mixer.Identity().type, ffgl::FF_MIXER);
}

TEST(HostPlugins, FftSignalPutsEachToneInItsBin) {
    FftSignal signal;
    std::string error;
    ASSERT_TRUE(FftSignal::Parse("sine:440,12000", &signal, &error)) << error;
    const std::vector<float> bins = signal.Spectrum(64, 48000);
    ASSERT_EQ(bins.size(), 64u);
    // 24000 Hz over 64 bins: 375 Hz a bin, so 440 Hz is bin 1 and 12000 Hz bin 32.
    for (size_t i = 0; i < bins.size(); ++i) EXPECT_EQ(bins[i], i == 1 || i == 32 ? 1.0f : 0.0f) << "bin " << i;
    // At or above Nyquist a tone cannot be sampled.
    ASSERT_TRUE(FftSignal::Parse("sine:30000", &signal, &error));
    for (float v : signal.Spectrum(8, 48000)) EXPECT_EQ(v, 0.0f);
    for (const char* bad : {"sine:", "sine:abc", "square:440", "sine:-5", "sine:440,"})
        EXPECT_FALSE(FftSignal::Parse(bad, &signal, &error)) << bad;
}

// The mixer's second input is scaled to the first: flat colours stay exact, and a transparent
// texel's colour never bleeds into its neighbours.
TEST(HostPlugins, ScaledInputsKeepColourAndAlpha) {
    Image flat(3, 3);
    for (int i = 0; i < 9; ++i) {
        std::uint8_t* p = flat.Data() + i * 4;
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
    }
    const Image big = ScaleImage(flat, 7, 5);
    ASSERT_EQ(big.Width(), 7);
    ASSERT_EQ(big.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(std::vector<int>(big.Pixel(x, y), big.Pixel(x, y) + 4), (std::vector<int>{10, 20, 30, 255}));

    Image edge(2, 1);
    edge.Pixel(0, 0)[0] = 255, edge.Pixel(0, 0)[3] = 255;
    edge.Pixel(1, 0)[2] = 255;  // blue but fully transparent
    const Image wide = ScaleImage(edge, 4, 1);
    EXPECT_EQ(wide.Pixel(0, 0)[3], 255);
    EXPECT_EQ(wide.Pixel(3, 0)[3], 0);
    EXPECT_GT(wide.Pixel(1, 0)[3], 0);
    EXPECT_LT(wide.Pixel(1, 0)[3], 255);
    EXPECT_EQ(wide.Pixel(1, 0)[0], 255);
    EXPECT_EQ(wide.Pixel(1, 0)[2], 0);
}

TEST_F(HostGLPlugins, GeneratorGetsNoInputsAndFillsTheOutput) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.Open(TEST_GENERATOR_PATH, &error)) << error;
    HostRenderer renderer(session.Library());
    // Even a picture handed to a generator is not passed on.
    ASSERT_TRUE(renderer.Create(Image(8, 8), 32, 16, &error)) << error;
    renderer.SetChecksState(true);
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_EQ(renderer.FrameRecord().numInputTextures, 0u);
    EXPECT_EQ(renderer.FrameRecord().inputTextures, nullptr);
    EXPECT_EQ(renderer.InputTexture(), 0u);
    EXPECT_EQ(renderer.LastStateDiff(), "");
    const Image out = renderer.ReadBackUpright();
    // Top half: red ramps with x (texel centres), green is Level's default 0.5.
    EXPECT_NEAR(out.Pixel(0, 0)[0], 255.0 * 0.5 / 32, 1.0);
    EXPECT_NEAR(out.Pixel(31, 0)[0], 255.0 * 31.5 / 32, 1.0);
    EXPECT_NEAR(out.Pixel(10, 3)[1], 127.5, 1.0);
    EXPECT_EQ(out.Pixel(10, 3)[3], 255);
    renderer.Release();
}

TEST_F(HostGLPlugins, BufferElementsReachThePluginAndReadBack) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.Open(TEST_GENERATOR_PATH, &error)) << error;
    HostRenderer renderer(session.Library());
    ASSERT_TRUE(renderer.Create(Image(), 16, 8, &error)) << error;
    const ffgl::FFUInt32 spectrum = session.Params().Find("Spectrum")->index;
    renderer.SetBuffer(spectrum, {0.25f, 0.5f, 0.75f});
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    // Code 36 on the instance answers what code 37 wrote; the missing elements are 0.
    const PluginLibrary& lib = session.Library();
    EXPECT_EQ(lib.ParameterElementValue(renderer.Instance(), spectrum, 2).value_or(-1.0f), 0.75f);
    EXPECT_EQ(lib.ParameterElementValue(renderer.Instance(), spectrum, 63).value_or(-1.0f), 0.0f);
    // The bottom half shows elements 0..2; the top half's blue the loudest bin, (2 + 0.5) / 64.
    const Image out = renderer.ReadBackUpright();
    EXPECT_NEAR(out.Pixel(4, 7)[0], 63.75, 1.0);
    EXPECT_NEAR(out.Pixel(4, 7)[1], 127.5, 1.0);
    EXPECT_NEAR(out.Pixel(4, 7)[2], 191.25, 1.0);
    EXPECT_NEAR(out.Pixel(4, 0)[2], 255.0 * 2.5 / 64, 1.0);
    // A bad element is refused without touching the buffer.
    EXPECT_FALSE(lib.SetParameterElement(renderer.Instance(), spectrum, 64, 1.0f));
    EXPECT_FALSE(lib.SetParameterElement(renderer.Instance(), spectrum, 0, NAN));
    EXPECT_EQ(lib.ParameterElementValue(renderer.Instance(), spectrum, 0).value_or(-1.0f), 0.25f);
    renderer.Release();
}

TEST_F(HostGLPlugins, EventsPulseOnceAndParameterEventsAreReadBack) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.Open(TEST_SIGNALS_PATH, &error)) << error;
    HostRenderer renderer(session.Library());
    Image input(8, 8);
    ASSERT_TRUE(renderer.Create(input, 8, 8, &error)) << error;
    const ParamTable& live = renderer.Params();
    // A request held at 1 for four frames is one press: 1, then 0 from the next frame on.
    std::vector<int> red;
    for (int frame = 0; frame < 4; ++frame) {
        renderer.SetParameter(0, 1.0f);
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
        red.push_back(renderer.ReadBack().Pixel(0, 0)[0]);
    }
    EXPECT_EQ(red, (std::vector<int>{255, 0, 0, 0}));
    // The plugin counted the press and said so with a value event; the host read the value again.
    EXPECT_FLOAT_EQ(live.Find("Presses")->value, 1.0f);
    // Dropping the request to 0 and raising it again is a second press.
    renderer.SetParameter(0, 0.0f);
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    renderer.SetParameter(0, 1.0f);
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_EQ(renderer.ReadBack().Pixel(0, 0)[0], 255);
    EXPECT_FLOAT_EQ(live.Find("Presses")->value, 2.0f);
    // A held button stays down.
    renderer.SetEventHeld(0, true);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
        EXPECT_EQ(renderer.ReadBack().Pixel(0, 0)[0], 255) << "held frame " << frame;
    }

    // Style Hard: the plugin renames Amount and shows Detail, announcing both.
    EXPECT_EQ(live.Find("Amount")->displayName, "Amount (Soft)");
    EXPECT_FALSE(live.Find("Detail")->visible);
    renderer.SetParameter(live.Find("Style")->index, 1.0f);
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_EQ(live.Params()[2].displayName, "Amount (Hard)");
    EXPECT_TRUE(live.Params()[3].visible);
    EXPECT_TRUE(Contains(renderer.StatusText(), "Amount (Hard) 0.5")) << renderer.StatusText();
    EXPECT_TRUE(Contains(renderer.StatusText(), "Detail 0.25")) << renderer.StatusText();
    // Events are taken once: the next frame has none.
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_TRUE(renderer.LastEvents().empty());
    renderer.Release();
}

TEST_F(HostGLPlugins, MixerGetsBothInputsInOrder) {
    PluginSession session;
    std::string error;
    ASSERT_TRUE(session.Open(TEST_MIXER_PATH, &error)) << error;
    HostRenderer renderer(session.Library());
    Image dest(4, 4), src(2, 2);
    for (int i = 0; i < 16; ++i) dest.Data()[i * 4] = 255, dest.Data()[i * 4 + 3] = 255;
    for (int i = 0; i < 4; ++i) src.Data()[i * 4 + 2] = 255, src.Data()[i * 4 + 3] = 255;
    ASSERT_TRUE(renderer.Create(dest, 8, 4, &error)) << error;
    // With one input the mixer refuses the frame, as the contract lets it.
    EXPECT_FALSE(renderer.RenderFrame(FrameClock{}, &error));
    ASSERT_TRUE(renderer.SetInput(1, src, &error)) << error;
    EXPECT_EQ(renderer.InputCount(), 2);
    renderer.SetChecksState(true);
    ASSERT_TRUE(renderer.RenderFrame(FrameClock{}, &error)) << error;
    EXPECT_EQ(renderer.LastStateDiff(), "");
    const Image out = renderer.ReadBackUpright();
    EXPECT_EQ(out.Pixel(1, 1)[0], 255);  // destination on the left
    EXPECT_EQ(out.Pixel(6, 1)[2], 255);  // source on the right
    EXPECT_EQ(out.Pixel(6, 1)[0], 0);
    // Inputs fill in order: no gap in the frame record.
    EXPECT_FALSE(renderer.SetInput(3, src, &error));
    renderer.Release();
}

TEST(HostGLFxhostPlugins, GeneratorRendersWithoutAnInput) {
    TempDir dir;
    ProcessResult r = Fxhost({"render", TEST_GENERATOR_PATH, "--size", "40x20", "--out", dir.File("g.png")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image g = ReadPngOrFail(dir.File("g.png"));
    EXPECT_EQ(g.Width(), 40);
    EXPECT_EQ(g.Height(), 20);
    EXPECT_NEAR(g.Pixel(39, 0)[0], 255.0 * 39.5 / 40, 1.0);
    // --duration at --fps sets the length: half a second at 10 fps is five frames.
    r = Fxhost({"render", "--plugin", TEST_GENERATOR_PATH, "--size", "8x8", "--duration", "0.5", "--fps", "10", "--out",
                dir.File("s%02d.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(PathExists(dir.File("s04.png")));
    EXPECT_FALSE(PathExists(dir.File("s05.png")));
    // An effect still needs its input.
    r = Fxhost({"render", TEST_SIGNALS_PATH, "--out", dir.File("e.png")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "--in")) << r.err;
}

TEST(HostGLFxhostPlugins, MixerTakesTwoSourcesOfDifferentSizesAndLengths) {
    TempDir dir;
    const std::string dest = WriteFlatPng(dir, "dest.png", 32, 16, {255, 0, 0, 255});
    // Source: green left half, blue right half, a quarter of the destination's size.
    Image src(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = src.Pixel(x, y);
            p[1] = x < 4 ? 255 : 0;
            p[2] = x < 4 ? 0 : 255;
            p[3] = 255;
        }
    std::string error;
    ASSERT_TRUE(src.WritePng(dir.File("src.png"), &error)) << error;
    for (const auto& args : {std::vector<std::string>{"--in", dest, "--in2", dir.File("src.png")},
                             std::vector<std::string>{"--in", dest, "--in", dir.File("src.png")}}) {
        std::vector<std::string> all = {"render", "-y", TEST_MIXER_PATH, "--out", dir.File("m.png")};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult r = Fxhost(all);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Image m = ReadPngOrFail(dir.File("m.png"));
        // The output takes the first input's size; the source is scaled to it.
        ASSERT_EQ(m.Width(), 32);
        ASSERT_EQ(m.Height(), 16);
        EXPECT_EQ(m.Pixel(3, 8)[0], 255);  // destination
        EXPECT_EQ(m.Pixel(29, 8)[2], 255);  // source's right half, scaled up
        EXPECT_EQ(m.Pixel(29, 8)[1], 0);
    }

    // Lengths: a four-frame destination against a two-frame source that then holds its last frame.
    for (int i = 0; i < 4; ++i) WriteFlatPng(dir, "d" + std::to_string(i) + ".png", 8, 4, {255, 0, 0, 255});
    WriteFlatPng(dir, "s0.png", 8, 4, {0, 255, 0, 255});
    WriteFlatPng(dir, "s1.png", 8, 4, {0, 0, 255, 255});
    const ProcessResult r = Fxhost({"render", TEST_MIXER_PATH, "--in", dir.File("d%d.png"), "--in2", dir.File("s%d.png"),
                                    "--out", dir.File("o%d.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const int expectedGreen[] = {255, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const Image o = ReadPngOrFail(dir.File("o" + std::to_string(i) + ".png"));
        EXPECT_EQ(o.Pixel(6, 2)[1], expectedGreen[i]) << "frame " << i;
        EXPECT_EQ(o.Pixel(6, 2)[2], 255 - expectedGreen[i]) << "frame " << i;
    }
    EXPECT_FALSE(PathExists(dir.File("o4.png")));

    // Without a second input the mixer is refused before anything runs.
    const ProcessResult one = Fxhost({"render", TEST_MIXER_PATH, "--in", dest, "--out", dir.File("x.png")});
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_TRUE(Contains(one.err, "--in2")) << one.err;
    // Nor is a third input: a mixer takes two.
    const ProcessResult three =
        Fxhost({"render", TEST_MIXER_PATH, "--in", dest, "--in", dest, "--in", dest, "--out", dir.File("x.png")});
    EXPECT_EQ(three.exitCode, 2);
    EXPECT_TRUE(Contains(three.err, "more than two inputs")) << three.err;
    EXPECT_FALSE(PathExists(dir.File("x.png")));
}

TEST(HostGLFxhostPlugins, EventPulsesAsOneThenZeroAndHoldKeepsItDown) {
    TempDir dir;
    const std::string in = WriteFlatPng(dir, "in.png", 4, 4, {0, 0, 0, 255});
    WriteTextFile(dir.File("press.json"), R"({"keyframes": [{"frame": 2, "Pulse": 1}]})");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> red;
    } cases[] = {
        {"--set", {"--set", "Pulse=1"}, {255, 0, 0, 0}},
        {"--hold", {"--hold", "Pulse"}, {255, 255, 255, 255}},
        {"keyframe", {"--preset", dir.File("press.json")}, {0, 0, 255, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", TEST_SIGNALS_PATH, "--in", in, "--frames", "4", "--out",
                                         dir.File(std::string(c.what) + "%d.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Fxhost(args);
        if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        for (int i = 0; i < 4; ++i) {
            const Image o = ReadPngOrFail(dir.File(std::string(c.what) + std::to_string(i) + ".png"));
            EXPECT_EQ(o.Pixel(1, 1)[0], c.red[static_cast<size_t>(i)]) << c.what << " frame " << i;
        }
    }
    const ProcessResult bad = Fxhost({"render", TEST_SIGNALS_PATH, "--in", in, "--out", dir.File("b.png"), "--hold", "Amount"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.err, "not an event")) << bad.err;
}

TEST(HostGLFxhostPlugins, PluginChangedNamesShowInInfoAndInTheProgressLine) {
    const ProcessResult info = Fxhost({"info", TEST_SIGNALS_PATH});
    if (NoGL(info) || Contains(info.out, "no instance")) FX_SKIP_WITHOUT_GL(info.out);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The name the plugin gave after its first frame, its groups, the separator and the hidden parameter.
    EXPECT_TRUE(Contains(info.out, "Amount (Soft)")) << info.out;
    EXPECT_TRUE(Contains(info.out, "Look")) << info.out;
    EXPECT_TRUE(Contains(info.out, "0 Soft | 1 Hard | -- | 2 Wild")) << info.out;
    EXPECT_TRUE(Contains(info.out, "hidden")) << info.out;
    const ProcessResult json = Fxhost({"info", TEST_SIGNALS_PATH, "--json"});
    EXPECT_TRUE(Contains(json.out, "\"displayName\": \"Amount (Soft)\"")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"visible\": false")) << json.out;

    TempDir dir;
    const std::string in = WriteFlatPng(dir, "in.png", 4, 4, {0, 0, 0, 255});
    const ProcessResult r = Fxhost({"render", TEST_SIGNALS_PATH, "--in", in, "--frames", "3", "--set", "Style=Hard",
                                    "--out", dir.File("p%d.png")},
                                   {"FXHOST_PROGRESS=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Amount (Hard)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "3/3 frames")) << r.err;
}

TEST(HostGLFxhostPlugins, BufferFromAFileOrAGeneratedSignal) {
    TempDir dir;
    WriteFloats(dir.File("bins.raw"), {0.25f, 0.5f, 0.75f});
    ProcessResult r = Fxhost({"render", TEST_GENERATOR_PATH, "--size", "16x8", "--set", "Spectrum=" + dir.File("bins.raw"),
                              "--out", dir.File("f.png")});
    if (NoGL(r)) FX_SKIP_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image f = ReadPngOrFail(dir.File("f.png"));
    EXPECT_NEAR(f.Pixel(3, 7)[0], 63.75, 1.0);
    EXPECT_NEAR(f.Pixel(3, 7)[2], 191.25, 1.0);

    // 12000 Hz at the host's 48 kHz is bin 32 of 64: the plugin shows (32 + 0.5) / 64.
    r = Fxhost({"render", TEST_GENERATOR_PATH, "--size", "16x8", "--fft", "sine:12000", "--out", dir.File("s.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    f = ReadPngOrFail(dir.File("s.png"));
    EXPECT_NEAR(f.Pixel(3, 0)[2], 255.0 * 32.5 / 64, 1.0);

    const struct {
        std::vector<float> floats;
        int extraBytes;
        const char* message;
    } bad[] = {{std::vector<float>(65, 0.1f), 0, "more than the 64 values"},
               {{0.5f}, 2, "not a whole number of 32-bit floats"},
               {{NAN}, 0, "not a finite number"}};
    for (const auto& b : bad) {
        WriteFloats(dir.File("bad.raw"), b.floats);
        if (b.extraBytes) std::ofstream(dir.File("bad.raw"), std::ios::app | std::ios::binary) << std::string(b.extraBytes, 'x');
        r = Fxhost({"render", TEST_GENERATOR_PATH, "--size", "8x8", "--set", "Spectrum=" + dir.File("bad.raw"), "--out",
                    dir.File("bad.png")});
        EXPECT_EQ(r.exitCode, 2) << b.message;
        EXPECT_TRUE(Contains(r.err, b.message)) << r.err;
        EXPECT_FALSE(PathExists(dir.File("bad.png")));
    }
    r = Fxhost({"render", TEST_GENERATOR_PATH, "--size", "8x8", "--fft", "square:5", "--out", dir.File("bad.png")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "sine:FREQ")) << r.err;
}
