// The colour key on a made-up green screen that is lit unevenly (half as bright at the bottom,
// paler to the right, with noise) and spills onto the person's edge: the screen keys out without
// a haze, skin and clothes stay, keyed on the named colour and on the screen's sampled one, and
// the despill leaves no green fringe.
#include "hostkit/ColourKey.h"
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kW = 160;
constexpr int kH = 90;
constexpr int kHeadX = 80, kHeadY = 28, kHeadR = 12;
constexpr int kBodyX0 = 64, kBodyX1 = 96, kBodyY0 = 42;
constexpr std::uint8_t kSkin[3] = {224, 172, 140};
constexpr std::uint8_t kShirt[3] = {100, 80, 120};

// Signed distance in pixels from the person's outline, negative inside.
double PersonDistance(int x, int y) {
    const double dx = x - kHeadX, dy = y - kHeadY;
    const double head = std::sqrt(dx * dx + dy * dy) - kHeadR;
    const double bx = std::max(kBodyX0 - x, x - (kBodyX1 - 1));
    const double by = kBodyY0 - y;
    const double body = std::max(bx, by);
    return std::min(head, body);
}

bool IsSkin(int x, int y) {
    const double dx = x - kHeadX, dy = y - kHeadY;
    return std::sqrt(dx * dx + dy * dy) < kHeadR && y < kBodyY0;
}

Image GreenScreen() {
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double light = 1.0 - 0.5 * y / (kH - 1);
            const double pale = 0.3 * x / (kW - 1);
            const int noise = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 9) - 4;
            const double screen[3] = {60.0, 176.0, 67.0};
            double c[3];
            for (int k = 0; k < 3; ++k) c[k] = (screen[k] * (1.0 - pale) + 230.0 * pale) * light + noise;
            const double d = PersonDistance(x, y);
            if (d < 2.0) {
                const std::uint8_t* own = IsSkin(x, y) ? kSkin : kShirt;
                // The edge catches the screen's light: 40 % of it within 2 px of the outline.
                const double spill = d > 0.0 ? 0.4 : 0.0;
                for (int k = 0; k < 3; ++k) c[k] = own[k] * (1.0 - spill) + c[k] * spill;
            }
            std::uint8_t* p = img.Pixel(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0, 255.0));
            p[3] = 255;
        }
    return img;
}

struct KeyResult {
    double screenMean = 0.0;    // mean matte on the screen 4 px and more from the person
    double screenHazy = 0.0;    // share of those with any matte at all
    double personSolid = 0.0;   // share of the person 2 px in from the edge that is fully kept
    double skinSolid = 0.0;     // the same for the face alone
};

KeyResult Measure(const Image& m) {
    KeyResult r;
    int screen = 0, hazy = 0, person = 0, solid = 0, skin = 0, skinKept = 0;
    double sum = 0.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int a = m.Pixel(x, y)[0];
            const double d = PersonDistance(x, y);
            if (d >= 4.0) {
                ++screen;
                sum += a / 255.0;
                hazy += a > 0;
            } else if (d <= -2.0) {
                ++person;
                solid += a == 255;
                if (IsSkin(x, y)) {
                    ++skin;
                    skinKept += a == 255;
                }
            }
        }
    r.screenMean = sum / screen;
    r.screenHazy = static_cast<double>(hazy) / screen;
    r.personSolid = static_cast<double>(solid) / person;
    r.skinSolid = static_cast<double>(skinKept) / skin;
    return r;
}

}  // namespace

TEST(HostColourKey, AnUnevenScreenKeysOutWithoutHazeAndKeepsThePerson) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(GreenScreen().WritePng(dir.File("screen.png"), &error)) << error;
    // The named colour, in capitals as well, and the screen's own colour as a picker gives it.
    for (const char* key : {"key:green", "KEY:GREEN", "key:#3CB043", "key:blue"}) {
        const ProcessResult r = RunProcess(FXHOST_PATH, {"render", NOENTRY_LIBRARY_PATH, "--in", dir.File("screen.png"),
                                                         "--matte", key, "--matte-preview", "-q", "-y", "--out",
                                                         dir.File("m.png")});
        ASSERT_EQ(r.exitCode, 0) << key << ": " << r.err;
        Image m;
        ASSERT_TRUE(Image::ReadPng(dir.File("m.png"), &m, &error)) << error;
        const KeyResult k = Measure(m);
        if (std::string(key) == "key:blue") {
            // A blue key finds no screen here: everything stays.
            EXPECT_EQ(k.screenMean, 1.0) << key;
            continue;
        }
        EXPECT_LT(k.screenMean, 0.002) << key;
        EXPECT_LT(k.screenHazy, 0.005) << key;
        EXPECT_GE(k.personSolid, 0.99) << key;
        EXPECT_EQ(k.skinSolid, 1.0) << key;
    }
    // A sequence is keyed as its pictures are.
    ASSERT_TRUE(GreenScreen().WritePng(dir.File("seq00.png"), &error)) << error;
    ASSERT_TRUE(GreenScreen().WritePng(dir.File("seq01.png"), &error)) << error;
    const ProcessResult seq = RunProcess(FXHOST_PATH, {"render", NOENTRY_LIBRARY_PATH, "--in", dir.File("seq%02d.png"),
                                                       "--matte", "key:green", "--matte-preview", "-q", "--out",
                                                       dir.File("seq-matte%02d.png")});
    ASSERT_EQ(seq.exitCode, 0) << seq.err;
    Image m;
    ASSERT_TRUE(Image::ReadPng(dir.File("seq-matte01.png"), &m, &error)) << error;
    EXPECT_LT(Measure(m).screenHazy, 0.005);
    EXPECT_GE(Measure(m).personSolid, 0.99);
}

TEST(HostColourKey, DespillTakesTheScreenOffTheEdgeAndLeavesTheRest) {
    const Image screen = GreenScreen();
    const struct {
        ColourKeySettings settings;
        int channel;  // the key's channel, limited by the despill
        const char* what;
    } cases[] = {
        {{{0, 255, 0}, true, 0.25, 0.05}, 1, "green"},
        {{{60, 176, 67}, false, 0.25, 0.05}, 1, "the sampled screen"},
    };
    for (const auto& c : cases) {
        const ColourKey key(c.settings);
        ASSERT_TRUE(key.ByDifference()) << c.what;
        Image out = screen;
        key.Despill(&out);
        int fringe = 0, changedInside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double d = PersonDistance(x, y);
                const std::uint8_t* p = out.Pixel(x, y);
                const std::uint8_t* was = screen.Pixel(x, y);
                if (d > 0.0 && d < 2.0) fringe += p[c.channel] > std::max(p[(c.channel + 1) % 3], p[(c.channel + 2) % 3]);
                if (d <= -1.0) changedInside += std::memcmp(p, was, 4) != 0;
            }
        EXPECT_EQ(fringe, 0) << c.what;
        EXPECT_EQ(changedInside, 0) << c.what << ": skin and shirt have no spill to take";
    }
    // A key colour without a leading channel measures chroma distance and has nothing to despill.
    const ColourKey magenta({{255, 0, 255}, false, 0.25, 0.05});
    EXPECT_FALSE(magenta.ByDifference());
    Image out = screen;
    magenta.Despill(&out);
    EXPECT_EQ(std::memcmp(out.Data(), screen.Data(), out.ByteSize()), 0);
}
