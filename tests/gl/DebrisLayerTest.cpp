// The debris layer in-process on small synthetic scenes: an alpha-matted disc that moves or stands
// still, driven frame by frame with host time. The piece state is read back from the GPU after each
// frame and checked against the layer's rules; the final picture is checked for validity and
// against the same scene rendered without the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "Golden.h"
#include "Shaders.h"
#include "debris/DebrisLayer.h"
#include "debris/DebrisPresets.h"
#include "gl/Pass.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "gl/SharedTarget.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/Image.h"

namespace {

using fxtest::Rgba;

// Material option indices: 0 None, 1 Auto, 2 + preset row.
enum Option { kNone = 0, kFragment = 2, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };

const char* OptionName(int option) {
    static const char* const names[] = {"None",     "Auto",  "Fragment", "Solid",  "Leaf Paper", "Water",
                                        "Viscous",  "Gas Fire", "Light", "Sparks", "Sand Dust",  "Digital"};
    return option >= 0 && option < 12 ? names[option] : "?";
}

// The effect shows its input unchanged, so the effect picture is the matted body itself. With
// ownMotion it declares its own motion sensitivity, so the framework keeps no motion field and the
// emission does not ask for recent motion.
class DebrisProbe : public fxtest::FrameworkAccess {
public:
    explicit DebrisProbe(bool ownMotion = false) {
        if (ownMotion) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        fx::ComposeOptions options;
        options.autoMaterial = 2;
        ComposeEffect("void main() {\n    fragColor = srcPM(i_uv / maxUV);\n}\n", options);
        Set("Scope", 1.0f);
        Set("Edge_Smooth", 0.0f);
        Set("Debris", 1.0f);
        Set("Material", 0.0f);
    }
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }
    debris::DebrisLayer& Layer() { return Debris(); }
    // Other texts for the layer's programs (null: its own), built from the next frame on.
    void UseSources(const char* sim, const char* atlas, const char* draw) {
        standIn.sim = sim;
        standIn.atlas = atlas;
        standIn.draw = draw;
        Layer().UseBuild(&standIn);
        installed = true;
    }
    // Read by the layer as it makes its targets: no program is built again.
    void FailTarget(int index) {
        standIn.failTarget = index;
        Install();
    }
    // Keeps the layer on its general draw, as if every shape's own program had failed.
    void GeneralDrawOnly() {
        standIn.generalDrawOnly = true;
        Install();
    }

private:
    void Install() {
        if (!installed) Layer().UseBuild(&standIn);
        installed = true;
    }
    fxtest::DebrisStandIn standIn;
    bool installed = false;
};

using fxtest::InProcessHost;

// Holds the debris programs (the draw for every shape, and the general draw that takes the shape as
// a uniform) in the process's program cache for the whole test run, so each fresh instance finds them
// linked instead of compiling them again; released when the run ends.
class DebrisProgramKeeper : public ::testing::Environment {
public:
    void Keep() {
        if (!programs[0].IsReady()) {
            programs[0].Compile(kPassVS, debris::DebrisSimSource().c_str());
            programs[1].Compile(kPassVS, debris::DebrisAtlasSource().c_str());
            programs[2].Compile(kPassVS, debris::DebrisCompositeSource().c_str());
            programs[3].Compile(kPassVS, debris::DebrisEnlargeSource().c_str());
            programs[4].Compile(debris::DebrisDrawVertexSource().c_str(), debris::DebrisShadowSource().c_str());
            for (int shape = -1; shape < debris::kDebrisShapes; ++shape) {
                programs[6 + shape].Compile(debris::DebrisDrawVertexSource().c_str(), debris::DebrisDrawSource(shape).c_str());
            }
        }
    }
    void TearDown() override {
        for (fxgl::ShaderProgram& program : programs) program.Release();
    }

private:
    fxgl::ShaderProgram programs[6 + debris::kDebrisShapes];
};

DebrisProgramKeeper* const debrisPrograms =
    static_cast<DebrisProgramKeeper*>(::testing::AddGlobalTestEnvironment(new DebrisProgramKeeper));

void KeepDebrisProgramsCached() { debrisPrograms->Keep(); }

// One piece as the four state textures hold it.
struct Piece {
    float px, py, vx, vy, life, grav, angle, spin, size, sd, spawned, lifeS, z, vz, tilt, tiltSpeed;
};

std::vector<Piece> ReadPieces(const debris::DebrisLayer& layer, int copy) {
    std::vector<Rgba> s[4];
    for (int k = 0; k < 4; ++k) s[k] = fxtest::ReadTarget(layer.State(k, copy));
    std::vector<Piece> pieces(debris::DebrisLayer::kPieces);
    for (int i = 0; i < debris::DebrisLayer::kPieces; ++i) {
        const auto u = static_cast<size_t>(i);
        pieces[u] = {s[0][u].r, s[0][u].g, s[0][u].b, s[0][u].a, s[1][u].r, s[1][u].g, s[1][u].b, s[1][u].a,
                     s[2][u].r, s[2][u].g, s[2][u].b, s[2][u].a, s[3][u].r, s[3][u].g, s[3][u].b, s[3][u].a};
    }
    return pieces;
}

using fxtest::Disc;

// A disc scene: W x H output and input, the disc moving at vx, vy (uv per second) or standing.
struct Scene {
    static constexpr int W = 96, H = 32;
    static constexpr float kRadius = 10.0f;
    float cx = 30.0f, cy = 16.0f;
    double t = 0.0;
    double dt = 1.0 / 60.0;

    std::vector<unsigned char> Picture() const { return Disc(W, H, cx, cy, kRadius); }
    // Moves the disc by one frame of (vx, vy) and renders the frame.
    ffgl::FFUInt32 Step(InProcessHost& host, float vx, float vy, std::string* stateDiff = nullptr) {
        cx += static_cast<float>(vx * dt * W);
        cy += static_cast<float>(vy * dt * H);
        host.SetInput(Picture());
        return host.Frame(t += dt, 0.0f, stateDiff);
    }
};

bool InsideRegion(const Piece& p) { return p.px >= -0.2f && p.px <= 1.2f && p.py >= -0.2f && p.py <= 1.35f; }

// Free flight of one step: the exact drag and gravity solution, as the piece's position follows it.
struct Flight {
    float px, py, vx, vy;
};
Flight FreeFlight(const Piece& p, const debris::DebrisMaterial& m, float dt) {
    const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
    const float tau = std::max(m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f), 1e-4f);
    const float k = std::exp(-dt / tau);
    const float gvy = -p.grav * tau;
    return {p.px + p.vx * tau * (1.0f - k), p.py + gvy * dt + (p.vy - gvy) * tau * (1.0f - k), p.vx * k,
            gvy + (p.vy - gvy) * k};
}

bool ValidPremultiplied(const std::vector<Rgba>& pixels, std::string* where) {
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& p = pixels[i];
        const bool ok = std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.a) &&
                        p.a >= 0.0f && p.a <= 1.0f && p.r >= 0.0f && p.g >= 0.0f && p.b >= 0.0f &&
                        p.r <= p.a + 1e-6f && p.g <= p.a + 1e-6f && p.b <= p.a + 1e-6f;
        if (!ok) {
            *where = "pixel " + std::to_string(i) + " = (" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " +
                     std::to_string(p.b) + ", " + std::to_string(p.a) + ")";
            return false;
        }
    }
    return true;
}

// A disc moving fast to the right sheds pieces, for every material: each is born on the body's
// edge band inside the opaque picture, the newborns as a group carry the body's direction, no live
// piece is ever outside the region, and the picture stays valid premultiplied colour (the glow
// materials included).
TEST(DebrisGL, MovingBodyShedsFromItsSilhouette) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    for (int option : {kLeafPaper, kSolid, kWater, kGasFire, kLight, kSparks, kDigital}) {
        SCOPED_TRACE(OptionName(option));
        DebrisProbe fx;
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        for (int f = 0; f < 4; ++f) ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
        fx.Set("Material", static_cast<float>(option));
        int born = 0;
        double bornVx = 0.0;
        float worstOutside = 0.0f, worstInside = 0.0f;
        for (int f = 0; f < 6; ++f) {
            ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
            const debris::DebrisLayer& layer = fx.Layer();
            ASSERT_EQ(layer.Frames(), static_cast<unsigned>(f + 1));
            for (const Piece& p : ReadPieces(layer, layer.Current())) {
                if (p.life > 0.0f) {
                    EXPECT_TRUE(InsideRegion(p)) << "live piece at " << p.px << ", " << p.py;
                }
                if (p.spawned < 0.5f) continue;
                ++born;
                bornVx += p.vx;
                EXPECT_EQ(p.life, 1.0f);
                // Distance from the disc's edge in pixels: positive outside.
                const float d = std::hypot(p.px * Scene::W - scene.cx, p.py * Scene::H - scene.cy) - Scene::kRadius;
                worstOutside = std::max(worstOutside, d);
                worstInside = std::min(worstInside, d);
            }
            std::string where;
            EXPECT_TRUE(ValidPremultiplied(host.Pixels(), &where)) << "frame " << f << ": " << where;
        }
        EXPECT_GT(born, 5) << "a fast body sheds pieces";
        EXPECT_GT(bornVx, 0.0) << "newborns move with the body, to the right";
        // Alpha at least 0.6 of a picture that lags the body a little (generic inertia): on or just
        // inside the rim, never in the open or deep inside.
        EXPECT_LT(worstOutside, 2.5f);
        EXPECT_GT(worstInside, -0.6f * Scene::kRadius);
    }
}

// Between two frames a piece that meets nothing follows the exact drag and gravity solution. "Light"
// has no collisions at all: every live piece, also over the body and at the frame's sides, moves by
// that solution (its position does not depend on the turbulence, which acts on the velocity only).
// "Solid" (no turbulence) follows it in velocity too wherever it is clear of body, floor and sides,
// and its pieces fall: gravity pulls their vertical speed down.
TEST(DebrisGL, FreeFlightIsTheExactSolution) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    const struct {
        int option;
        bool everywhere;  // no collision anywhere
    } cases[] = {{kLight, true}, {kSolid, false}, {kLeafPaper, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(OptionName(c.option));
        const debris::DebrisMaterial& m = debris::kDebrisMaterials[c.option - 2];
        DebrisProbe fx;
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        fx.Set("Material", static_cast<float>(c.option));
        int checked = 0, falling = 0;
        for (int f = 0; f < 24; ++f) {
            ASSERT_EQ(scene.Step(host, 0.6f, f < 12 ? 0.3f : -0.3f), ffgl::FF_SUCCESS);
            const debris::DebrisLayer& layer = fx.Layer();
            const std::vector<Piece> before = ReadPieces(layer, layer.Current() ^ 1);
            const std::vector<Piece> after = ReadPieces(layer, layer.Current());
            const float dt = fx.FrameDt();
            for (size_t i = 0; i < after.size(); ++i) {
                const Piece& p = before[i];
                const Piece& q = after[i];
                if (p.life <= 0.0f || q.spawned > 0.5f || q.life <= 0.0f) continue;
                const Flight free = FreeFlight(p, m, dt);
                const float fy = 0.03f + p.size * 0.5f;
                const float bodyGap =
                    std::hypot(free.px * Scene::W - scene.cx, free.py * Scene::H - scene.cy) - Scene::kRadius;
                const bool clear = free.px > 0.0f && free.px < 1.0f && free.py > fy + 0.01f && bodyGap > 6.0f;
                if (!c.everywhere && !clear) continue;
                ++checked;
                EXPECT_NEAR(q.px, free.px, 2e-5f) << "piece " << i;
                EXPECT_NEAR(q.py, free.py, 2e-5f) << "piece " << i;
                EXPECT_NEAR(q.life, p.life - dt / (m.mLife * p.lifeS), 2e-6f) << "piece " << i;
                if (m.mTurb == 0.0f) {
                    EXPECT_NEAR(q.vx, free.vx, 2e-5f) << "piece " << i;
                    EXPECT_NEAR(q.vy, free.vy, 2e-5f) << "piece " << i;
                    if (q.vy < p.vy) ++falling;
                }
            }
        }
        EXPECT_GT(checked, 10);
        if (m.mTurb == 0.0f) {
            EXPECT_GT(falling, checked / 2) << "gravity pulls pieces down";
        }
    }
}

// Falling pieces stop at the floor and settle on it with Ground above 0.5; with Ground at 0.5 or
// below they fall through, and leave (die) once below the region.
TEST(DebrisGL, FloorHoldsPiecesOnlyWithGround) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    const struct {
        float ground;
        bool floor;
    } cases[] = {{1.0f, true}, {0.51f, true}, {0.5f, false}, {0.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ground);
        DebrisProbe fx;
        fx.Set("Ground", c.ground);
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        scene.dt = 1.0 / 30.0;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        fx.Set("Material", static_cast<float>(kSolid));
        int onFloor = 0, below = 0;
        for (int f = 0; f < 36; ++f) {
            ASSERT_EQ(scene.Step(host, f < 8 ? 0.8f : 0.0f, 0.0f), ffgl::FF_SUCCESS);
            const debris::DebrisLayer& layer = fx.Layer();
            for (const Piece& p : ReadPieces(layer, layer.Current())) {
                if (p.life <= 0.0f) continue;
                EXPECT_TRUE(InsideRegion(p));
                const float fy = 0.03f + p.size * 0.5f;
                if (c.floor) {
                    EXPECT_GE(p.py, fy - 1e-5f) << "a piece sank into the floor";
                }
                if (std::abs(p.py - fy) < 1e-5f && p.vy == 0.0f) ++onFloor;
                if (p.py < 0.02f) ++below;
            }
        }
        if (c.floor) {
            EXPECT_GT(onFloor, 0) << "pieces come to rest on the floor";
            EXPECT_EQ(below, 0);
        } else {
            EXPECT_EQ(onFloor, 0);
            EXPECT_GT(below, 0) << "pieces fall through where the floor would be";
        }
    }
}

// A body that stands still sheds nothing, except drips from its underside for the materials that
// drip. Emission also asks for recent motion where the effect keeps a motion field, so there a still
// body sheds nothing at all; without one the drips show. Materials are switched on one instance.
TEST(DebrisGL, StillBodyShedsOnlyDrips) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    for (bool motionField : {false, true}) {
        SCOPED_TRACE(motionField ? "with a motion field" : "without a motion field");
        DebrisProbe fx(!motionField);
        ASSERT_EQ(fxtest::FrameworkAccess::Config(fx).motionField, motionField);
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        for (int f = 0; f < 16; ++f) ASSERT_EQ(scene.Step(host, 0.0f, 0.0f), ffgl::FF_SUCCESS);
        for (int option = kFragment; option <= kDigital; ++option) {
            SCOPED_TRACE(OptionName(option));
            const bool drips = !motionField && debris::kDebrisMaterials[option - 2].mDrip > 0.0f;
            fx.Set("Material", static_cast<float>(option));
            int born = 0;
            for (int f = 0; f < 6; ++f) {
                ASSERT_EQ(scene.Step(host, 0.0f, 0.0f), ffgl::FF_SUCCESS);
                const debris::DebrisLayer& layer = fx.Layer();
                for (const Piece& p : ReadPieces(layer, layer.Current())) {
                    if (p.spawned < 0.5f) continue;
                    ++born;
                    EXPECT_TRUE(drips) << "a still body shed a piece at " << p.px << ", " << p.py;
                    EXPECT_EQ(p.vx, 0.0f);
                    EXPECT_EQ(p.vy, -0.05f);
                    EXPECT_EQ(p.vz, 0.0f);
                    EXPECT_LT(p.py * Scene::H, scene.cy) << "drips come from the underside";
                }
            }
            if (drips) {
                EXPECT_GT(born, 0) << "the underside drips";
            }
        }
    }
}

// Full-frame scope makes the mask 1 everywhere: there is no silhouette, so nothing is ever shed,
// however the picture moves.
TEST(DebrisGL, FullFrameMaskShedsNothing) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    DebrisProbe fx;
    fx.Set("Scope", 0.0f);
    fx.Set("Material", static_cast<float>(kSandDust));
    InProcessHost host(fx, Scene::W, Scene::H);
    Scene scene;
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    for (int f = 0; f < 16; ++f) {
        ASSERT_EQ(scene.Step(host, 0.8f, 0.2f), ffgl::FF_SUCCESS);
        const debris::DebrisLayer& layer = fx.Layer();
        ASSERT_EQ(layer.Frames(), static_cast<unsigned>(f + 1)) << "the layer runs";
        for (const Piece& p : ReadPieces(layer, layer.Current())) ASSERT_LE(p.life, 0.0f);
    }
}

// Renders the same moving scene twice: once as given, once with the layer switched off by
// "None". Returns both last pictures.
struct TwoRuns {
    std::vector<Rgba> with, without;
    unsigned layerFrames = 0;
};
template <typename Setup>
TwoRuns RenderBoth(Setup setup, int frames, int w = Scene::W, int h = Scene::H) {
    TwoRuns runs;
    for (int pass = 0; pass < 2; ++pass) {
        DebrisProbe fx;
        InProcessHost host(fx, w, h);
        Scene scene;
        EXPECT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        if (pass == 0) setup(fx);
        for (int f = 0; f < frames; ++f) EXPECT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
        (pass == 0 ? runs.with : runs.without) = host.Pixels();
        if (pass == 0) runs.layerFrames = fx.Layer().Frames();
    }
    return runs;
}

bool SamePixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) return false;
    return true;
}

// "None", or an amount at or below 0.001, runs no debris pass, makes no debris target and changes
// no pixel; a broken program or a target that cannot be made leaves the frame as without the layer.
TEST(DebrisGL, LayerOffOrBrokenChangesNoPixel) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    const struct {
        const char* why;
        float material, amount;
        const char* simSource;  // a replacement text for the simulation program, or null
        int failTarget;
    } cases[] = {
        {"None with Debris 1", 0.0f, 1.0f, nullptr, -1},
        {"Debris 0.001", static_cast<float>(kSparks), 0.001f, nullptr, -1},
        {"Debris 0", static_cast<float>(kLeafPaper), 0.0f, nullptr, -1},
        {"a simulation program that does not compile", static_cast<float>(kSparks), 1.0f,
         "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = undefinedName; }\n", -1},
        {"the first state pair cannot be made", static_cast<float>(kSparks), 1.0f, nullptr, 0},
        {"the atlas pair cannot be made", static_cast<float>(kSparks), 1.0f, nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TwoRuns runs = RenderBoth(
            [&c](DebrisProbe& fx) {
                fx.Set("Material", c.material);
                fx.Set("Debris", c.amount);
                if (c.simSource) fx.UseSources(c.simSource, nullptr, nullptr);
                fx.FailTarget(c.failTarget);
            },
            8);
        EXPECT_EQ(runs.layerFrames, 0u) << "no debris pass ran";
        EXPECT_TRUE(SamePixels(runs.with, runs.without));
    }
}

// The layer's programs are built when the host initialises the effect, so the frame that first
// picks a material compiles nothing; released with the instance's GL resources.
TEST(DebrisGL, ProgramsAreBuiltAtInitialisation) {
    FX_REQUIRE_GL();
    DebrisProbe fx;
    InProcessHost host(fx, Scene::W, Scene::H);
    Scene scene;
    EXPECT_FALSE(fx.Layer().CommonProgramsReady());
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    EXPECT_TRUE(fx.Layer().CommonProgramsReady()) << "before any frame";
    EXPECT_FALSE(fx.Layer().AnyShapeProgramReady());
    host.Release();
    EXPECT_FALSE(fx.Layer().CommonProgramsReady());
}

// A shape's own draw program is built only once the material has stayed chosen for a few frames,
// never while the material changes every frame (a drag), and until then the general draw, which
// reads the shape from the material block, draws the same picture.
TEST(DebrisGL, ShapeProgramsWaitForASettledMaterialAndDrawAsTheGeneralDraw) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    struct Run {
        std::vector<Rgba> pixels;
        bool ownProgram = false;
    };
    const auto render = [](int option, bool generalOnly) {
        Run run;
        DebrisProbe fx;
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        EXPECT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        fx.Set("Material", static_cast<float>(option));
        if (generalOnly) fx.GeneralDrawOnly();
        for (int f = 0; f < 24; ++f) EXPECT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
        run.pixels = host.Pixels();
        run.ownProgram = fx.Layer().AnyShapeProgramReady();
        return run;
    };
    for (int option = kFragment; option <= kDigital; ++option) {
        SCOPED_TRACE(OptionName(option));
        const Run general = render(option, true);
        const Run own = render(option, false);
        EXPECT_FALSE(general.ownProgram);
        EXPECT_TRUE(own.ownProgram) << "built once the material settled";
        ASSERT_EQ(own.pixels.size(), general.pixels.size());
        // The compiler folds a known shape's arithmetic where the general draw reads it from the
        // block, so a few float ulps may differ (seen: 3e-8 in one pixel); an 8-bit step never.
        float worst = 0.0f;
        for (size_t i = 0; i < own.pixels.size(); ++i) {
            const Rgba& p = own.pixels[i];
            const Rgba& q = general.pixels[i];
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
        EXPECT_LE(worst, 1e-6f) << "the shape's own program draws the general draw's picture";
    }

    DebrisProbe fx;
    InProcessHost host(fx, Scene::W, Scene::H);
    Scene scene;
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    for (int f = 0; f < 30; ++f) {
        fx.Set("Material", static_cast<float>(kFragment + f % 10));
        ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    }
    EXPECT_GT(fx.Layer().Frames(), 0u);
    EXPECT_FALSE(fx.Layer().AnyShapeProgramReady()) << "a drag builds no shape program";
}

// A failed build is remembered until the GL resources are released; a failed target creation
// leaves no partial set behind and is tried again on the next frame.
TEST(DebrisGL, FailuresAreRememberedOrRetried) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    DebrisProbe fx;
    InProcessHost host(fx, Scene::W, Scene::H);
    Scene scene;
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    fx.Set("Material", static_cast<float>(kSolid));

    fx.FailTarget(2);
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_FALSE(fx.Layer().TargetsReady());
    for (int copy = 0; copy < 2; ++copy) {
        EXPECT_FALSE(fx.Layer().Atlas(copy).IsValid());
        for (int stage = 0; stage < 4; ++stage) EXPECT_FALSE(fx.Layer().State(stage, copy).IsValid());
    }
    fx.FailTarget(-1);
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_TRUE(fx.Layer().TargetsReady());
    EXPECT_EQ(fx.Layer().Frames(), 1u);

    static const char* const kBroken = "#version 410 core\nvoid main() { broken }\n";
    fx.UseSources(nullptr, nullptr, kBroken);
    host.Release();  // releases the layer's programs too
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_TRUE(fx.Layer().BuildFailed());
    fx.UseSources(nullptr, nullptr, nullptr);
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_TRUE(fx.Layer().BuildFailed()) << "no new attempt before the resources are released";
    EXPECT_EQ(fx.Layer().Frames(), 1u);
    host.Release();
    EXPECT_FALSE(fx.Layer().BuildFailed());
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_FALSE(fx.Layer().BuildFailed());
    EXPECT_EQ(fx.Layer().Frames(), 2u) << "the frame count survives the release";
}

// While the layer is off nothing runs and nothing is cleared: the pieces continue where they
// stopped. A render-size change re-acquires only the effect target: the pieces keep flying.
TEST(DebrisGL, PiecesSurvivePausesAndSizeChanges) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    DebrisProbe fx;
    InProcessHost host(fx, Scene::W, Scene::H);
    Scene scene;
    ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
    fx.Set("Material", static_cast<float>(kLeafPaper));
    for (int f = 0; f < 8; ++f) ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    const debris::DebrisLayer& layer = fx.Layer();
    const std::vector<Piece> beforePause = ReadPieces(layer, layer.Current());
    const int current = layer.Current();

    fx.Set("Material", 0.0f);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_EQ(layer.Frames(), 8u);
    EXPECT_EQ(layer.Current(), current);
    const std::vector<Piece> afterPause = ReadPieces(layer, layer.Current());
    int alive = 0;
    for (size_t i = 0; i < beforePause.size(); ++i) {
        EXPECT_EQ(afterPause[i].px, beforePause[i].px);
        EXPECT_EQ(afterPause[i].life, beforePause[i].life);
        alive += beforePause[i].life > 0.0f ? 1 : 0;
    }
    ASSERT_GT(alive, 0);

    fx.Set("Material", static_cast<float>(kLeafPaper));
    fx.Set("Render_Scale", 3.0f);  // 50%
    ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
    EXPECT_EQ(layer.Width(), Scene::W / 2);
    EXPECT_EQ(layer.Height(), Scene::H / 2);
    const std::vector<Piece> resumed = ReadPieces(layer, layer.Current());
    int continued = 0;
    for (size_t i = 0; i < beforePause.size(); ++i)
        if (beforePause[i].life > 0.05f && resumed[i].life > 0.0f && resumed[i].life < beforePause[i].life) ++continued;
    EXPECT_GE(continued, alive / 2) << "live pieces went on ageing instead of starting over";
}

// At render scale 50 % the effect target is a quarter of the viewport; the draw pass still writes
// every pixel of the viewport. A flat opaque picture (no silhouette) shows unchanged everywhere.
TEST(DebrisGL, HalfRenderScaleCoversTheViewport) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    DebrisProbe fx;
    fx.Set("Render_Scale", 3.0f);
    fx.Set("Material", static_cast<float>(kSparks));
    InProcessHost host(fx, 64, 32);
    std::vector<unsigned char> flat;
    for (int i = 0; i < 64 * 32; ++i) flat.insert(flat.end(), {200, 100, 50, 255});
    ASSERT_TRUE(host.Init(flat, 64, 32));
    for (int f = 0; f < 3; ++f) ASSERT_EQ(host.Frame(f / 60.0), ffgl::FF_SUCCESS);
    EXPECT_EQ(fx.Layer().Frames(), 3u);
    EXPECT_EQ(fx.Layer().Width(), 32);
    for (const Rgba& p : host.Pixels()) {
        ASSERT_NEAR(p.r, 200.0f / 255.0f, 2.0f / 255.0f);
        ASSERT_NEAR(p.g, 100.0f / 255.0f, 2.0f / 255.0f);
        ASSERT_NEAR(p.b, 50.0f / 255.0f, 2.0f / 255.0f);
        ASSERT_NEAR(p.a, 1.0f, 1e-6f);
    }
}

// The final picture (premultiplied floats, rows bottom first) into a sheet of straight RGBA rows top first.
void PlaceTile(const std::vector<Rgba>& pixels, int w, int h, int x0, int y0, Image* sheet) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba& p = pixels[static_cast<size_t>((h - 1 - y) * w + x)];
            std::uint8_t* out = sheet->Pixel(x0 + x, y0 + y);
            const float c[4] = {p.r, p.g, p.b, p.a};
            for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
        }
}

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(FX_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The final draw as it was before the pieces were drawn one by one: one full-screen pass in which
// every pixel loops over all 96 pieces (tests/gl/fixtures), run on the layer's state of the frame
// just drawn, at the size the layer drew at, into a float target.
class AllPiecesReference {
public:
    explicit AllPiecesReference(int shape) {
        const std::string text = "#version 410 core\n#define DEBRIS_ATLAS_COLUMNS " +
                                 std::to_string(debris::DebrisLayer::kAtlasColumns) + "\n#define DEBRIS_ATLAS_ROWS " +
                                 std::to_string(debris::DebrisLayer::kAtlasRows) + "\n#define DEBRIS_SHAPE " +
                                 std::to_string(shape) + "\n" + ReadFixture("debris_draw_all_pieces.frag.glsl");
        ready = quad.Initialise() && program.Compile(kPassVS, text.c_str());
    }
    ~AllPiecesReference() {
        program.Release();
        quad.Release();
        target.Release();
    }
    bool Ready() const { return ready; }

    std::vector<Rgba> Draw(const debris::DebrisLayer& layer, const debris::DebrisMaterial& m) {
        const int w = layer.Width(), h = layer.Height();
        if (static_cast<int>(target.Width()) != w || static_cast<int>(target.Height()) != h) {
            target.Release();
            target.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), GL_RGBA32F);
        }
        {
            fxgl::PassScope pass(program, &target);
            pass.Texture(0, "fxTex", layer.EffectTarget());
            pass.Texture(1, "atlasTex", layer.Atlas(layer.Current()));
            static const char* const kSamplers[4] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
            for (int k = 0; k < 4; ++k) pass.Texture(2 + k, kSamplers[k], layer.State(k, layer.Current()));
            pass.Uniform("useBins", 0.0f);
            pass.Uniform("binGrid", 1.0f, 1.0f);
            pass.Uniform("aspect", static_cast<float>(w) / static_cast<float>(h));
            pass.Uniform("lastDt", layer.LastDt());
            pass.Uniform("ptime", layer.Time());
            pass.Uniform("mStretch", m.mStretch);
            pass.Uniform("mExpand", m.mExpand);
            pass.Uniform("mFlutA", m.mFlutA);
            pass.Uniform("mLife", m.mLife);
            pass.Uniform("mTwinkle", m.mTwinkle);
            pass.Uniform("mAdditive", m.mAdditive);
            pass.Uniform("mQuant", m.mQuant);
            pass.Uniform("mFlutW", m.mFlutW);
            pass.Draw(quad);
        }
        return fxtest::ReadTarget(target);
    }

private:
    fxgl::ShaderProgram program;
    fxgl::ScreenQuad quad;
    fxgl::RenderTarget target;
    bool ready = false;
};

// Each live piece is drawn as its own quad and blended into float layers in index order: every
// frame must come out as from the old full-screen pass that visits all 96 pieces per pixel, for
// every material shape. Each of the nine shapes draws differently and reaches differently: Gas
// Fire's clouds grow over their life, sparks streak, leaves flutter, pixels blink; near the floor
// shadows spread beyond a piece. Compared per channel on the RGBA32F read-back: the blending unit
// does the same "over" and the same sums as the old loop did in registers, but the per-piece pass
// takes its uv from the fragment position instead of interpolating it across the whole screen, and
// a compiler may fuse a multiply-add the blender does in two steps. A few ulps of uv (about 1e-7
// of the frame) times the steepest soft edge of a small piece (a 0.06-wide smoothstep on a piece
// 0.01 of the frame across: about 2e3 per frame unit) gives up to about 2e-4; measured on
// llvmpipe: under 1e-4 but for one pixel in a few thousand, 2.5e-3 at most. So: at most one pixel
// in 500 beyond 2e-4, none beyond 5e-3 (a little more than one 8-bit step). A piece left out, or
// two drawn in the wrong order, costs far more (0.03 to 0.3 with the order reversed). The per-piece
// draw also leaves out floor shadows fainter than 1/8192, which the old pass kept: under the 2e-4
// too, while a shadow band cut narrower than its visible part fails here. The pieces
// must change the picture somewhere, or the comparison says nothing. The last frame of every shape
// goes into one golden picture, so a change to any shape's drawing shows.
TEST(DebrisGL, PieceDrawKeepsTheAllPiecesPicture) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    constexpr int W = 112, H = 64;
    constexpr float kTolerance = 2e-4f;
    constexpr float kEdgeTolerance = 5e-3f;
    // One material per shape, in shape order; Viscous draws Water's droplets.
    const int options[] = {kFragment, kSolid, kLeafPaper, kWater, kGasFire, kLight, kSparks, kSandDust, kDigital};
    static_assert(sizeof(options) / sizeof(options[0]) == debris::kDebrisShapes, "one material per shape");
    EXPECT_GT(debris::kDebrisMaterials[kGasFire - 2].mExpand, 0.0f) << "a shape that grows over its life";
    Image sheet(3 * W, 3 * H);
    for (int shape = 0; shape < debris::kDebrisShapes; ++shape) {
        const int option = options[shape];
        SCOPED_TRACE(OptionName(option));
        const debris::DebrisMaterial& m = debris::kDebrisMaterials[option - 2];
        ASSERT_EQ(m.mShape, shape);
        AllPiecesReference reference(shape);
        ASSERT_TRUE(reference.Ready());
        DebrisProbe fx;
        InProcessHost host(fx, W, H);
        float cx = 28.0f;
        const float cy = 40.0f;
        ASSERT_TRUE(host.Init(Disc(W, H, cx, cy, 15.0f), W, H));
        fx.Set("Material", static_cast<float>(option));
        int live = 0, covered = 0;
        std::vector<Rgba> last;
        for (int f = 1; f <= 10; ++f) {
            cx += 3.0f;
            host.SetInput(Disc(W, H, cx, cy, 15.0f));
            ASSERT_EQ(host.Frame(f / 60.0, 0.0f), ffgl::FF_SUCCESS);
            ASSERT_EQ(fx.Layer().Width(), W);
            last = host.Pixels();
            const std::vector<Rgba> old = reference.Draw(fx.Layer(), m);
            const std::vector<Rgba> effect = fxtest::ReadTarget(fx.Layer().EffectTarget());
            ASSERT_EQ(last.size(), old.size());
            float worst = 0.0f;
            int beyond = 0;
            for (size_t k = 0; k < last.size(); ++k) {
                const float d = std::max({std::fabs(last[k].r - old[k].r), std::fabs(last[k].g - old[k].g),
                                          std::fabs(last[k].b - old[k].b), std::fabs(last[k].a - old[k].a)});
                worst = std::max(worst, d);
                beyond += d > kTolerance ? 1 : 0;
                covered += std::fabs(old[k].a - effect[k].a) > 0.01f || std::fabs(old[k].r - effect[k].r) > 0.01f;
            }
            EXPECT_LE(worst, kEdgeTolerance) << "frame " << f;
            EXPECT_LE(beyond * 500, static_cast<int>(last.size())) << "frame " << f << ": " << beyond
                                                                   << " pixels beyond " << kTolerance;
            live = 0;
            for (const Piece& p : ReadPieces(fx.Layer(), fx.Layer().Current())) live += p.life > 0.0f ? 1 : 0;
        }
        EXPECT_GT(live, 5) << "pieces in flight";
        EXPECT_GT(covered, 0) << "the pieces changed no pixel";
        PlaceTile(last, W, H, (shape % 3) * W, (shape / 3) * H, &sheet);
    }
    fxtest::ExpectMatchesGolden(sheet.Unpremultiplied(), "debris_shapes", W, H);
}

// Bilinear sample of an RGBA8 picture (w x h floats, quantised as the target stores them) at the
// centre of output pixel (x, y) of an ow x oh viewport: the enlargement the framework's blit makes.
Rgba Enlarged(const std::vector<Rgba>& picture, int w, int h, int ow, int oh, int x, int y) {
    const float u = (static_cast<float>(x) + 0.5f) * static_cast<float>(w) / static_cast<float>(ow) - 0.5f;
    const float v = (static_cast<float>(y) + 0.5f) * static_cast<float>(h) / static_cast<float>(oh) - 0.5f;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
    auto at = [&](int tx, int ty) {
        const Rgba& p = picture[static_cast<size_t>(std::clamp(ty, 0, h - 1) * w + std::clamp(tx, 0, w - 1))];
        auto q = [](float c) { return std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f; };
        return Rgba{q(p.r), q(p.g), q(p.b), q(p.a)};
    };
    const Rgba a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    auto mix2 = [&](float pa, float pb, float pc, float pd) {
        return (pa * (1.0f - fx) + pb * fx) * (1.0f - fy) + (pc * (1.0f - fx) + pd * fx) * fy;
    };
    return {mix2(a.r, b.r, c.r, d.r), mix2(a.g, b.g, c.g, d.g), mix2(a.b, b.b, c.b, d.b), mix2(a.a, b.a, c.a, d.a)};
}

// Below the output size the pieces are drawn at the render size, with the rest of the frame, and
// the picture is enlarged like the framework's reduced main pass: the viewport shows the all-pieces
// picture at the render size, stored in 8 bits and filtered bilinearly. Tolerance 3/255: the 8-bit
// store (half a step), the filter's fixed-point weights (about one step on llvmpipe) and the
// per-piece draw's own rounding; at most one pixel in 500 beyond it (a hard shape edge moved by a
// few ulps of uv, as in the full-size comparison). Leaf Paper lays shadows on the floor, Gas Fire
// glows.
TEST(DebrisGL, ReducedRenderSizeDrawsPiecesThenEnlarges) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    constexpr int W = 128, H = 64;
    constexpr float kTolerance = 3.0f / 255.0f;
    for (const int option : {kLeafPaper, kGasFire}) {
        SCOPED_TRACE(OptionName(option));
        const debris::DebrisMaterial& m = debris::kDebrisMaterials[option - 2];
        AllPiecesReference reference(m.mShape);
        ASSERT_TRUE(reference.Ready());
        DebrisProbe fx;
        fx.Set("Render_Scale", 3.0f);  // 50%
        InProcessHost host(fx, W, H);
        float cx = 30.0f;
        ASSERT_TRUE(host.Init(Disc(W, H, cx, 36.0f, 16.0f), W, H));
        fx.Set("Material", static_cast<float>(option));
        int covered = 0;
        for (int f = 1; f <= 8; ++f) {
            cx += 3.0f;
            host.SetInput(Disc(W, H, cx, 36.0f, 16.0f));
            ASSERT_EQ(host.Frame(f / 60.0, 0.0f), ffgl::FF_SUCCESS);
            const int w = fx.Layer().Width(), h = fx.Layer().Height();
            ASSERT_EQ(w, W / 2);
            ASSERT_EQ(h, H / 2);
            const std::vector<Rgba> shown = host.Pixels();
            const std::vector<Rgba> old = reference.Draw(fx.Layer(), m);
            const std::vector<Rgba> effect = fxtest::ReadTarget(fx.Layer().EffectTarget());
            int beyond = 0;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const Rgba e = Enlarged(old, w, h, W, H, x, y);
                    const Rgba& p = shown[static_cast<size_t>(y * W + x)];
                    const float d = std::max({std::fabs(p.r - e.r), std::fabs(p.g - e.g), std::fabs(p.b - e.b),
                                              std::fabs(p.a - e.a)});
                    beyond += d > kTolerance ? 1 : 0;
                }
            }
            for (size_t k = 0; k < old.size(); ++k) covered += std::fabs(old[k].a - effect[k].a) > 0.01f;
            EXPECT_LE(beyond * 500, W * H) << "frame " << f << ": " << beyond << " pixels beyond tolerance";
        }
        EXPECT_GT(covered, 0) << "the pieces changed no pixel";
    }
}

// When the float layers, or the render-size picture that is enlarged, cannot be made, the pieces
// are skipped for the frame but the frame still shows the effect picture: exactly at the render
// size, enlarged by the blit's filter below it (the tolerance of the enlargement test above).
TEST(DebrisGL, WithoutItsLayersTheFrameShowsTheEffectPicture) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    const struct {
        const char* why;
        int failTarget;
        float renderScale;  // option index: 1 Full, 3 50%
        float tolerance;
    } cases[] = {
        // Float rounding of the 8-bit texels against the test's own conversion.
        {"no layers at full size", debris::DebrisLayer::kLayersTarget, 1.0f, 1e-6f},
        {"no layers at half size", debris::DebrisLayer::kLayersTarget, 3.0f, 3.0f / 255.0f},
        {"no picture to enlarge", debris::DebrisLayer::kPictureTarget, 3.0f, 3.0f / 255.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DebrisProbe fx;
        fx.Set("Render_Scale", c.renderScale);
        fx.Set("Material", static_cast<float>(kLeafPaper));
        fx.FailTarget(c.failTarget);
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        for (int f = 0; f < 6; ++f) ASSERT_EQ(scene.Step(host, 0.6f, 0.0f), ffgl::FF_SUCCESS);
        EXPECT_EQ(fx.Layer().Frames(), 6u);
        EXPECT_FALSE(fx.Layer().Layers().IsValid() && c.failTarget == debris::DebrisLayer::kLayersTarget);
        const int w = fx.Layer().Width(), h = fx.Layer().Height();
        const std::vector<Rgba> effect = fxtest::ReadTarget(fx.Layer().EffectTarget());
        const std::vector<Rgba> shown = host.Pixels();
        float worst = 0.0f;
        for (int y = 0; y < Scene::H; ++y) {
            for (int x = 0; x < Scene::W; ++x) {
                const Rgba e = Enlarged(effect, w, h, Scene::W, Scene::H, x, y);
                const Rgba& p = shown[static_cast<size_t>(y * Scene::W + x)];
                worst = std::max({worst, std::fabs(p.r - e.r), std::fabs(p.g - e.g), std::fabs(p.b - e.b),
                                  std::fabs(p.a - e.a)});
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// With the layer on, every frame hands the GL state back as the host set it, blending included,
// and instance lifecycles leave no GL object, pooled target or cached program behind.
TEST(DebrisGL, HostStateAndLifecycles) {
    FX_REQUIRE_GL();
    KeepDebrisProgramsCached();
    const int pooled = fxgl::SharedTargetCount();
    const int cached = fxgl::ProgramCacheSize();
    const fxtest::GLObjectCounts objects = fxtest::CountGLObjects();
    for (int cycle = 0; cycle < 2; ++cycle) {
        DebrisProbe fx;
        fx.Set("Material", static_cast<float>(kGasFire));
        InProcessHost host(fx, Scene::W, Scene::H);
        Scene scene;
        ASSERT_TRUE(host.Init(scene.Picture(), Scene::W, Scene::H));
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        for (int f = 0; f < 4; ++f) {
            std::string diff;
            ASSERT_EQ(scene.Step(host, 0.6f, 0.0f, &diff), ffgl::FF_SUCCESS);
            EXPECT_EQ(diff, "") << "frame " << f;
        }
        glDisable(GL_BLEND);
        EXPECT_EQ(fx.Layer().Frames(), 4u);
        host.Release();
    }
    EXPECT_EQ(fxgl::SharedTargetCount(), pooled);
    EXPECT_EQ(fxgl::ProgramCacheSize(), cached);
    EXPECT_TRUE(objects == fxtest::CountGLObjects()) << fxtest::Describe(fxtest::CountGLObjects());
}

}  // namespace
