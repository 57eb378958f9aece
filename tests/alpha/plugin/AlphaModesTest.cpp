// What each mode makes of made-up pictures whose person is known: pass-through while the person
// network is not ready, the key on an uneven screen with spill, the background plate over a clip
// with a still figure, a shadow and a light cue, the edge refinement, and the views.
#include "AlphaHost.h"

#include <cmath>

namespace {

using namespace fxalpha;

constexpr int kW = 96, kH = 64;

// Skin, the colour of the made-up person in every picture.
constexpr Colour kSkin = {224, 172, 140, 255};

// The made-up person (a rectangle) and the rim of spill around it.
bool PersonRect(int x, int y) { return x >= 32 && x < 64 && y >= 12 && y < 52; }
bool Rim(int x, int y) { return !PersonRect(x, y) && x >= 30 && x < 66 && y >= 10 && y < 54; }

// A green or blue screen that darkens from left to right (an unevenly lit screen), with the person
// a rectangle in the middle and a two-pixel rim of spill (the screen's colour mixed into skin).
Picture ScreenWithPerson(int hue, bool rim = true) {
    return Paint(kW, kH, [=](int x, int y) -> Colour {
        const bool person = PersonRect(x, y);
        const bool edge = rim && Rim(x, y);
        const int level = 230 - x;  // 230 at the left, 135 at the right
        const Colour screen =
            hue == 0 ? Colour{level / 3, level, level / 3 + 10, 255} : Colour{level / 4, level / 3, level, 255};
        if (person) return kSkin;
        if (edge) {
            return {(kSkin[0] + screen[0]) / 2, (kSkin[1] + screen[1]) / 2, (kSkin[2] + screen[2]) / 2, 255};
        }
        return screen;
    });
}

bool InPerson(int x, int y) { return x >= 36 && x < 60 && y >= 16 && y < 48; }
bool FarFromPerson(int x, int y) { return x < 26 || x >= 70 || y < 6 || y >= 58; }

class AlphaModes : public PluginTest {};

TEST_F(AlphaModes, PersonPassesThePictureThroughWhileTheNetworkIsNotReady) {
    AlphaSlot slot(lib);
    ASSERT_TRUE(slot.Create(kW, kH));
    // Every view and a mode switch away and back: nothing but the picture until the network runs.
    const Picture card = Card(kW, kH);
    for (float view : {0.0f, 1.0f, 2.0f}) {
        slot.Set("View", view);
        ASSERT_TRUE(slot.Frames(card, 3));
        EXPECT_EQ(MaxByteDifference(slot.Read8(), card), 0) << "view " << view;
    }
    slot.Set("Mode", 2.0f);
    ASSERT_TRUE(slot.Frames(card, 2));
    slot.Set("Mode", 0.0f);
    ASSERT_TRUE(slot.Frames(card, 1));
    EXPECT_EQ(MaxByteDifference(slot.Read8(), card), 0);
}

// Each key colour on its own screen: the screen goes, the person stays, and the spill on the rim
// that stays loses the key colour's excess unless despill is off.
struct KeyCase {
    const char* what;
    float keyColour;
    float keyHue;
    int screenHue;  // 0 green, 1 blue
};

TEST_F(AlphaModes, KeyRemovesAnUnevenScreenAndDespillsTheRim) {
    const KeyCase cases[] = {{"green", 0.0f, 0.0f, 0},
                             {"blue", 1.0f, 0.0f, 1},
                             {"custom hue on green", 2.0f, 0.36f, 0},
                             {"custom hue on blue", 2.0f, 0.64f, 1}};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (float despill : {0.0f, 1.0f}) {
            AlphaSlot slot(lib);
            ASSERT_TRUE(slot.Create(kW, kH));
            slot.Set("Mode", 2.0f);
            slot.Set("Key_Color", c.keyColour);
            slot.Set("Key_Hue", c.keyHue);
            slot.Set("Despill", despill);
            ASSERT_TRUE(slot.Frames(ScreenWithPerson(c.screenHue), 3));
            const Picture out = slot.Read8();
            EXPECT_LT(MeanOver(out, kW, kH, 3, FarFromPerson), 0.01f) << "screen left in, darker side included";
            EXPECT_GT(MeanOver(out, kW, kH, 3, InPerson), 0.99f) << "person keyed out";
            // The straight colour on the kept rim: the key channel's excess over the larger other.
            const int keyChannel = c.screenHue == 0 ? 1 : 2;
            float worstExcess = -1.0f;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const float a = At(out, kW, x, y, 3);
                    if (!Rim(x, y) || a < 0.5f) continue;
                    float others = 0.0f;
                    for (int k = 0; k < 3; ++k)
                        if (k != keyChannel) others = std::max(others, At(out, kW, x, y, k));
                    worstExcess = std::max(worstExcess, (At(out, kW, x, y, keyChannel) - others) / a);
                }
            if (despill > 0.0f) {
                EXPECT_LT(worstExcess, 0.05f) << "spill left on the rim";
            } else {
                EXPECT_GT(worstExcess, 0.1f) << "without despill the rim keeps its spill (else the test shows nothing)";
            }
        }
    }
}

// A textured stage, a figure and its shadow. The plate is learned from the empty stage by itself;
// the figure walks in and stands still for three seconds; then the light drops by a quarter.
Colour Stage(int x, int y, float light) {
    const int texture = ((x / 4 + y / 4) % 2) * 40 + (x * 7 + y * 13) % 23;
    return {static_cast<int>((90 + texture) * light), static_cast<int>((80 + texture / 2) * light),
            static_cast<int>((60 + texture) * light), 255};
}
bool Figure(int x, int y) { return x >= 40 && x < 56 && y >= 8 && y < 50; }
bool Shadow(int x, int y) { return x >= 56 && x < 76 && y >= 8 && y < 16; }

Picture StageFrame(bool figure, float light) {
    return Paint(kW, kH, [=](int x, int y) -> Colour {
        if (figure && Figure(x, y)) {
            return {static_cast<int>(40 * light), static_cast<int>(120 * light), static_cast<int>(200 * light), 255};
        }
        const Colour c = Stage(x, y, light);
        if (figure && Shadow(x, y)) return {c[0] * 6 / 10, c[1] * 6 / 10, c[2] * 6 / 10, 255};
        return c;
    });
}

bool InFigure(int x, int y) { return x >= 43 && x < 53 && y >= 11 && y < 47; }
bool AwayFromFigure(int x, int y) { return !(x >= 36 && x < 60 && y >= 4 && y < 54); }
bool InShadow(int x, int y) { return x >= 62 && x < 74 && y >= 9 && y < 15; }

TEST_F(AlphaModes, BackgroundKeepsAStillFigureThroughAShadowAndALightCue) {
    AlphaSlot slot(lib);
    ASSERT_TRUE(slot.Create(kW, kH));
    slot.Set("Mode", 1.0f);
    slot.Set("Learn_Time", 0.5f);
    // Until the plate is learned the picture passes through.
    const Picture empty = StageFrame(false, 1.0f);
    ASSERT_TRUE(slot.Frames(empty, 1));
    EXPECT_EQ(MaxByteDifference(slot.Read8(), empty), 0);
    ASSERT_TRUE(slot.Frames(empty, 40));
    EXPECT_LT(MeanOver(slot.Read8(), kW, kH, 3, [](int, int) { return true; }), 0.01f) << "empty stage not empty";

    const Picture figure = StageFrame(true, 1.0f);
    ASSERT_TRUE(slot.Frames(figure, 1));
    EXPECT_GT(MeanOver(slot.Read8(), kW, kH, 3, InFigure), 0.9f) << "the matte lags the figure walking in";
    ASSERT_TRUE(slot.Frames(figure, 180));
    const Picture still = slot.Read8();
    EXPECT_GT(MeanOver(still, kW, kH, 3, InFigure), 0.95f) << "a figure standing still for 3 s faded";
    EXPECT_LT(MeanOver(still, kW, kH, 3, AwayFromFigure), 0.02f);
    EXPECT_LT(MeanOver(still, kW, kH, 3, InShadow), 0.1f) << "the shadow counted as a person";

    const Picture dimmed = StageFrame(true, 0.75f);
    for (int f = 1; f <= 30; ++f) {
        ASSERT_TRUE(slot.Frames(dimmed, 1));
        if (f == 1 || f == 30) {
            const Picture out = slot.Read8();
            EXPECT_LT(MeanOver(out, kW, kH, 3, AwayFromFigure), 0.02f)
                << "the light cue flooded the matte, frame " << f;
            EXPECT_GT(MeanOver(out, kW, kH, 3, InFigure), 0.95f) << "frame " << f;
        }
    }
}

// A new backdrop: without light compensation it stays "person" until Learn is pressed; with it, a
// change of most of the frame at once re-learns the plate by itself.
TEST_F(AlphaModes, ANewBackdropIsLearnedOnTheTriggerOrByItself) {
    const Picture other = Paint(kW, kH, [](int x, int y) { return Colour{30 + x, 200 - y, 90, 255}; });
    auto all = [](int, int) { return true; };
    for (float lightComp : {0.0f, 1.0f}) {
        SCOPED_TRACE(lightComp > 0.0f ? "light compensation on" : "light compensation off");
        AlphaSlot slot(lib);
        ASSERT_TRUE(slot.Create(kW, kH));
        slot.Set("Mode", 1.0f);
        slot.Set("Learn_Time", 0.25f);
        slot.Set("Light_Comp", lightComp);
        ASSERT_TRUE(slot.Frames(StageFrame(false, 1.0f), 20));
        ASSERT_TRUE(slot.Frames(other, 60));
        if (lightComp > 0.0f) {
            EXPECT_LT(MeanOver(slot.Read8(), kW, kH, 3, all), 0.01f) << "not re-learned after a second";
            continue;
        }
        EXPECT_GT(MeanOver(slot.Read8(), kW, kH, 3, all), 0.8f) << "the new backdrop should count as changed";
        slot.Set("Learn", 1.0f);
        ASSERT_TRUE(slot.Frames(other, 1));
        slot.Set("Learn", 0.0f);
        ASSERT_TRUE(slot.Frames(other, 20));
        EXPECT_LT(MeanOver(slot.Read8(), kW, kH, 3, all), 0.01f) << "Learn did not take the new backdrop";
    }
}

// A sharp edge between person and screen at an odd column and row, where the working matte (half
// the size) has its edge a pixel off: refined, the output's edge lands on the picture's (the last
// person pixel opaque, the first screen pixel mostly clear) with no halo further out; without
// refinement the first screen pixel is still more person than not (else the test shows nothing).
TEST_F(AlphaModes, RefinementPutsTheMatteEdgeOnThePictureEdge) {
    const int edgeX = 37, edgeY = 23;
    const Picture picture = Paint(kW, kH, [=](int x, int y) -> Colour {
        return x < edgeX && y >= edgeY ? kSkin : Colour{60, 180, 70, 255};
    });
    for (float refine : {1.0f, 0.0f}) {
        SCOPED_TRACE(refine > 0.0f ? "refined" : "not refined");
        AlphaSlot slot(lib);
        ASSERT_TRUE(slot.Create(kW, kH));
        slot.Set("Mode", 2.0f);
        slot.Set("Refine", refine);
        ASSERT_TRUE(slot.Frames(picture, 2));
        const Picture out = slot.Read8();
        // Along the vertical edge (rows clear of the corner) and the horizontal one.
        for (int y = edgeY + 6; y < kH - 4; ++y) {
            EXPECT_GT(At(out, kW, edgeX - 1, y, 3), 0.95f) << "row " << y;
            if (refine > 0.0f) {
                EXPECT_LT(At(out, kW, edgeX, y, 3), 0.2f) << "row " << y;
                EXPECT_LT(At(out, kW, edgeX + 5, y, 3), 0.02f) << "halo, row " << y;
            } else {
                EXPECT_GT(At(out, kW, edgeX, y, 3), 0.5f) << "row " << y;
            }
        }
        for (int x = 4; x < edgeX - 6; ++x) {
            EXPECT_GT(At(out, kW, x, edgeY, 3), 0.95f) << "column " << x;
            if (refine > 0.0f) {
                EXPECT_LT(At(out, kW, x, edgeY - 1, 3), 0.2f) << "column " << x;
                EXPECT_LT(At(out, kW, x, edgeY - 6, 3), 0.02f) << "halo, column " << x;
            } else {
                EXPECT_GT(At(out, kW, x, edgeY - 1, 3), 0.5f) << "column " << x;
            }
        }
    }
}

// Each view of a keyed picture whose left half is half transparent (premultiplied), and the matte
// options that change what is cut out.
TEST_F(AlphaModes, ViewsShowTheMatteAndKeepTheInputsAlpha) {
    const Picture picture = Paint(kW, kH, [](int x, int y) -> Colour {
        const bool person = x >= 32 && x < 64 && y >= 12 && y < 52;
        const Colour c = person ? kSkin : Colour{60, 180, 70, 255};
        if (x < kW / 2) return {c[0] / 2, c[1] / 2, c[2] / 2, 128};
        return c;
    });
    auto insideLeft = [](int x, int y) { return x >= 36 && x < 44 && y >= 16 && y < 48; };
    auto insideRight = [](int x, int y) { return x >= 52 && x < 60 && y >= 16 && y < 48; };
    struct ViewCase {
        const char* what;
        float view, invert;
        float alphaLeft, alphaRight, alphaScreen;  // expected alpha: person half transparent, person, screen
        float redRight;                            // red of the person on the right
    } cases[] = {
        {"cut-out", 0.0f, 0.0f, 128 / 255.0f, 1.0f, 0.0f, kSkin[0] / 255.0f},
        {"cut-out inverted", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f},
        {"matte as opaque grey", 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {"overlay keeps the input's alpha", 2.0f, 0.0f, 128 / 255.0f, 1.0f, 1.0f, (kSkin[0] + 255) / 2 / 255.0f},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaSlot slot(lib);
        ASSERT_TRUE(slot.Create(kW, kH));
        slot.Set("Mode", 2.0f);
        slot.Set("View", c.view);
        slot.Set("Invert", c.invert);
        ASSERT_TRUE(slot.Frames(picture, 2));
        const Picture out = slot.Read8();
        EXPECT_NEAR(MeanOver(out, kW, kH, 3, insideLeft), c.alphaLeft, 0.02f);
        EXPECT_NEAR(MeanOver(out, kW, kH, 3, insideRight), c.alphaRight, 0.02f);
        EXPECT_NEAR(MeanOver(out, kW, kH, 3, [](int x, int y) { return x >= 70 && y < 8; }), c.alphaScreen, 0.02f);
        EXPECT_NEAR(MeanOver(out, kW, kH, 0, insideRight), c.redRight, 0.03f);
    }
}

// Grow, shrink and feather move the edge by about what they say, and the feather only outward.
TEST_F(AlphaModes, GrowShrinkAndFeatherMoveTheEdgeOutwardOrInward) {
    const Picture picture = ScreenWithPerson(0, false);
    auto rowAlpha = [](const Picture& out, int x) { return At(out, kW, x, 32, 3); };
    struct ShapeCase {
        const char* what;
        float grow, feather;
        int solidTo;   // column left of the person's right edge (64) that stays at least 0.95
        int clearFrom; // column from which alpha is below 0.05
        int rampAt;    // a column on the feather's ramp, or 0
    } cases[] = {
        {"as keyed", 0.0f, 0.0f, 63, 65, 0},
        {"grown by 4 working pixels", 0.25f, 0.0f, 70, 74, 0},
        {"shrunk by 4 working pixels", -0.25f, 0.0f, 54, 58, 0},
        {"feathered outward", 0.0f, 0.25f, 63, 80, 68},
        {"grown, then feathered outward", 0.25f, 0.25f, 72, 88, 79},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        AlphaSlot slot(lib);
        ASSERT_TRUE(slot.Create(kW, kH));
        slot.Set("Mode", 2.0f);
        slot.Set("Grow", c.grow);
        slot.Set("Feather", c.feather);
        ASSERT_TRUE(slot.Frames(picture, 2));
        const Picture out = slot.Read8();
        EXPECT_GE(rowAlpha(out, c.solidTo), 0.95f);
        EXPECT_LT(rowAlpha(out, c.clearFrom), 0.05f);
        if (c.rampAt > 0) {
            // A ramp outside the person, not a step.
            EXPECT_GT(rowAlpha(out, c.rampAt), 0.2f);
            EXPECT_LT(rowAlpha(out, c.rampAt), 0.98f);
        }
    }
}

// Temporal smoothing: a still picture with camera noise keeps a steady matte (at most 1/255 mean
// change of alpha per frame as shipped; the unrefined matte, which smoothing alone holds, changes
// much less than without it), while a person moving four pixels a frame is not trailed by it.
TEST_F(AlphaModes, SmoothingStillsNoiseWithoutTrailingMotion) {
    auto noisy = [](const Picture& p, unsigned seed) {
        Picture out = p;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 3) continue;
            seed = seed * 1664525u + 1013904223u;
            out[i] = static_cast<unsigned char>(std::clamp(int(out[i]) + int(seed >> 28) - 8, 0, 255));
        }
        return out;
    };
    // The person's edge lies on a soft screen-to-skin ramp, where noise moves the key the most.
    auto picture = [](int left) {
        return Paint(kW, kH, [=](int x, int y) -> Colour {
            const float t = std::clamp((x - left) / 4.0f, 0.0f, 1.0f) * (y >= 12 && y < 52 ? 1.0f : 0.0f) *
                            std::clamp((left + 28 - x) / 4.0f, 0.0f, 1.0f);
            return {int(60 + t * (kSkin[0] - 60)), int(180 + t * (kSkin[1] - 180)), int(70 + t * (kSkin[2] - 70)), 255};
        });
    };
    // Mean change of alpha per frame, in 1/255, over 60 noisy frames of the still picture.
    auto flicker = [&](AlphaSlot& slot) {
        const Picture still = picture(30);
        for (int f = 0; f < 20; ++f) EXPECT_TRUE(slot.Frames(noisy(still, 100 + f), 1));
        Picture previous = slot.Read8();
        double change = 0.0;
        for (int f = 0; f < 60; ++f) {
            EXPECT_TRUE(slot.Frames(noisy(still, 200 + f), 1));
            const Picture now = slot.Read8();
            for (size_t i = 3; i < now.size(); i += 4) change += std::abs(int(now[i]) - int(previous[i]));
            previous = now;
        }
        return change / 60.0 / (kW * kH);
    };
    for (float mode : {2.0f, 1.0f}) {
        SCOPED_TRACE(mode == 2.0f ? "key" : "background");
        double unrefined[2] = {0.0, 0.0};
        for (int run = 0; run < 3; ++run) {
            // Runs: as shipped; unrefined and smoothed; unrefined without smoothing.
            AlphaSlot slot(lib);
            ASSERT_TRUE(slot.Create(kW, kH));
            slot.Set("Mode", mode);
            slot.Set("Learn_Time", 0.25f);
            if (run > 0) slot.Set("Refine", 0.0f);
            if (run == 2) slot.Set("Smooth", 0.0f);
            if (mode == 1.0f) {
                // The plate learned from the empty screen, with its noise.
                const Picture empty = picture(-100);
                for (int f = 0; f < 20; ++f) ASSERT_TRUE(slot.Frames(noisy(empty, 7 + f), 1));
            }
            const double change = flicker(slot);
            if (run > 0) {
                unrefined[run - 1] = change;
                continue;
            }
            EXPECT_LE(change, 1.0) << "mean change of alpha per frame, in 1/255";
            // Moving right four pixels a frame: the leading part of the person is opaque at once.
            int left = 30;
            for (int f = 0; f < 6; ++f) {
                left += 4;
                ASSERT_TRUE(slot.Frames(noisy(picture(left), 300 + f), 1));
            }
            const Picture moved = slot.Read8();
            auto leading = [=](int x, int y) { return x >= left + 18 && x < left + 23 && y >= 16 && y < 48; };
            auto leftBehind = [=](int x, int y) { return x >= left - 20 && x < left - 2 && y >= 16 && y < 48; };
            EXPECT_GT(MeanOver(moved, kW, kH, 3, leading), 0.9f)
                << "the matte trails the moving person";
            EXPECT_LT(MeanOver(moved, kW, kH, 3, leftBehind), 0.1f)
                << "the matte stays where the person was";
        }
        EXPECT_LT(unrefined[0], 0.7 * unrefined[1]) << "smoothing did not still the noise";
    }
}

}  // namespace
