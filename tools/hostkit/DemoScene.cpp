#include "hostkit/DemoScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

Rgb Hsv(double h, double s, double v) {
    h = h - std::floor(h);
    const double i = std::floor(h * 6.0);
    const double f = h * 6.0 - i;
    const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    switch (static_cast<int>(i) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

double Clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double Smooth(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Integer hash to [0, 1): textures that look random but never change between runs or machines.
double Hash(int x, int y, int salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      static_cast<std::uint32_t>(salt) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xffffffu) / 16777216.0;
}

// Smooth value noise over integer lattice points.
double Noise(double x, double y, int salt) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = Smooth(0.0, 1.0, x - fx), ty = Smooth(0.0, 1.0, y - fy);
    const double a = Hash(ix, iy, salt), b = Hash(ix + 1, iy, salt);
    const double c = Hash(ix, iy + 1, salt), d = Hash(ix + 1, iy + 1, salt);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

std::uint8_t ToByte(double v) {
    return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0));
}

// Premultiplied float canvas; shapes are composited front over back with anti-aliased coverage.
class Canvas {
public:
    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0.0) {}

    int Width() const { return width; }
    int Height() const { return height; }

    // Paints straight colour with the given coverage over what is there.
    void Over(int x, int y, const Rgb& c, double coverage) {
        if (coverage <= 0.0) return;
        coverage = std::min(coverage, 1.0);
        double* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = c.r * coverage + p[0] * (1.0 - coverage);
        p[1] = c.g * coverage + p[1] * (1.0 - coverage);
        p[2] = c.b * coverage + p[2] * (1.0 - coverage);
        p[3] = coverage + p[3] * (1.0 - coverage);
    }

    Image ToStraight() const {
        Image out(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                std::uint8_t* o = out.Pixel(x, y);
                const double a = p[3];
                if (a < 1e-6) continue;
                o[0] = ToByte(p[0] / a);
                o[1] = ToByte(p[1] / a);
                o[2] = ToByte(p[2] / a);
                o[3] = ToByte(a);
            }
        return out;
    }

private:
    int width;
    int height;
    std::vector<double> rgba;
};

struct Vec {
    double x = 0.0, y = 0.0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Polar(double angle, double length) { return {std::sin(angle) * length, std::cos(angle) * length}; }

// Where a pixel lies along a limb: t from start (0) to end (1), across from the axis in units of
// the radius (-1..1), and the distance outside the capsule in pixels (negative inside).
struct CapsuleHit {
    double along = 0.0;
    double across = 0.0;
    double outside = 0.0;
};

CapsuleHit HitCapsule(Vec p, Vec a, Vec b, double radius) {
    const Vec ab = b - a;
    const double len2 = std::max(Dot(ab, ab), 1e-9);
    const double t = Clamp01(Dot(p - a, ab) / len2);
    const Vec closest = a + ab * t;
    const Vec side{-ab.y, ab.x};
    CapsuleHit hit;
    hit.along = t;
    hit.across = Dot(p - closest, side) / (std::sqrt(len2) * radius);
    hit.outside = Length(p - closest) - radius;
    return hit;
}

// A limb or body part: a capsule with a surface pattern in its own coordinates, so the texture
// travels with the figure (the effect's motion analysis then sees real movement).
template <typename Shade>
void DrawCapsule(Canvas& canvas, Vec a, Vec b, double radius, Shade shade) {
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - radius - 2)));
    const int x1 = std::min(canvas.Width() - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + radius + 2)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - radius - 2)));
    const int y1 = std::min(canvas.Height() - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + radius + 2)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const CapsuleHit hit = HitCapsule({x + 0.5, y + 0.5}, a, b, radius);
            const double coverage = Clamp01(0.5 - hit.outside);
            if (coverage <= 0.0) continue;
            // Round shading across the limb reads as volume.
            const double round = 0.62 + 0.38 * std::sqrt(std::max(0.0, 1.0 - hit.across * hit.across));
            canvas.Over(x, y, Scale(shade(hit, x, y), round), coverage);
        }
}

// The pose at time t: where the figure stands, how far into a stride it is, and its arm lift.
struct Pose {
    double x = 0.0;       // hip position, in picture heights from the left edge
    double facing = 1.0;  // +1 walking right, -1 walking left
    double stride = 0.0;  // 0 standing still .. 1 full stride
    double phase = 0.0;   // walk cycle in radians
    double wave = 0.0;    // 0 arms down .. 1 arms up and waving
    double wavePhase = 0.0;
};

Pose PoseAt(double seconds, double aspect) {
    const double loop = DemoScene::kFigureLoopSeconds;
    double t = std::fmod(seconds, loop);
    if (t < 0.0) t += loop;
    const double start = 0.32 * aspect;
    const double travel = 0.36 * aspect;
    Pose pose;
    // 0-1.3 s walk right, 1.3-1.7 s stop, 1.7-3.2 s wave, 3.2-4.5 s walk back, 4.5-5 s stand.
    if (t < 1.3) {
        const double k = t / 1.3;
        pose.x = start + travel * Smooth(0.0, 1.0, k);
        pose.stride = Smooth(0.0, 0.15, k) * (1.0 - Smooth(0.8, 1.0, k));
        pose.phase = t * 2.0 * kPi * 1.6;
    } else if (t < 3.2) {
        pose.x = start + travel;
        pose.wave = Smooth(1.7, 2.0, t) * (1.0 - Smooth(2.9, 3.2, t));
        pose.wavePhase = (t - 1.7) * 2.0 * kPi * 2.2;
    } else if (t < 4.5) {
        const double k = (t - 3.2) / 1.3;
        pose.x = start + travel * (1.0 - Smooth(0.0, 1.0, k));
        pose.facing = -1.0;
        pose.stride = Smooth(0.0, 0.15, k) * (1.0 - Smooth(0.8, 1.0, k));
        pose.phase = (t - 3.2) * 2.0 * kPi * 1.6;
    } else {
        pose.x = start;
    }
    return pose;
}

}  // namespace

bool DemoScene::IsDemoSource(const std::string& source) {
    return source.rfind(kPrefix, 0) == 0;
}

std::vector<std::string> DemoScene::Names() {
    return {"demo:figure", "demo:still", "demo:stage"};
}

std::string DemoScene::Name(Kind kind) {
    switch (kind) {
    case Kind::Figure: return "demo:figure";
    case Kind::Stage: return "demo:stage";
    default: return "demo:still";
    }
}

bool DemoScene::Parse(const std::string& source, Kind* kind, std::string* error) {
    if (source == "demo:figure") {
        *kind = Kind::Figure;
        return true;
    }
    if (source == "demo:still") {
        *kind = Kind::Still;
        return true;
    }
    if (source == "demo:stage") {
        *kind = Kind::Stage;
        return true;
    }
    if (error) *error = "unknown demo scene '" + source + "'; scenes are: demo:figure, demo:still, demo:stage";
    return false;
}

int DemoScene::DefaultWidth(Kind kind) {
    return kind == Kind::Still ? 960 : 640;
}

int DemoScene::DefaultHeight(Kind kind) {
    return kind == Kind::Still ? 540 : 360;
}

Image DemoScene::Render(Kind kind, int width, int height, double seconds) {
    switch (kind) {
    case Kind::Figure: return RenderFigure(width, height, seconds);
    case Kind::Stage: return RenderStage(width, height, seconds);
    default: return RenderStill(width, height);
    }
}

Image DemoScene::RenderStage(int width, int height, double seconds) {
    const Image figure = RenderFigure(width, height, seconds);
    const int W = figure.Width(), H = figure.Height();
    // Where the figure stands, for its shadow: the mean column of its lowest rows.
    double footX = 0.0, footWeight = 0.0;
    for (int y = static_cast<int>(0.85 * H); y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double a = figure.Pixel(x, y)[3] / 255.0;
            footX += a * x;
            footWeight += a;
        }
    footX = footWeight > 0.0 ? footX / footWeight : 0.5 * W;
    const double floorTop = 0.72 * H;
    Image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb c;
            if (y < floorTop) {
                // A plastered wall in muted teal with large blotches, fine grain and a brick course.
                const double u = static_cast<double>(x) / H, v = static_cast<double>(y) / H;
                const double blotch = Noise(u * 6.0, v * 6.0, 21) * 0.6 + Noise(u * 17.0, v * 17.0, 22) * 0.4;
                const double grain = Hash(x, y, 23);
                const int row = static_cast<int>(v * 14.0);
                const double brickU = u * 7.0 + (row % 2) * 0.5;
                const bool mortar = std::fabs(v * 14.0 - std::round(v * 14.0)) < 0.05 ||
                                    std::fabs(brickU - std::round(brickU)) < 0.025;
                c = Mix(Rgb{0.20, 0.34, 0.36}, Rgb{0.36, 0.48, 0.46}, blotch);
                c = Scale(c, (mortar ? 0.72 : 1.0) * (0.92 + 0.12 * grain));
                // Light from above falls off towards the floor.
                c = Scale(c, 1.05 - 0.35 * v / 0.72);
            } else {
                // Floor boards running away from the camera, with grain along them.
                const double depth = (y - floorTop) / (H - floorTop);
                const double across = (x - 0.5 * W) / (0.35 * H + depth * H);
                const double board = across * 4.0;
                const double seam = std::fabs(board - std::round(board)) < 0.04 ? 0.6 : 1.0;
                const double woodGrain = Noise(board * 3.0, depth * 40.0, 31);
                c = Mix(Rgb{0.36, 0.22, 0.12}, Rgb{0.55, 0.36, 0.20}, woodGrain);
                c = Scale(c, seam * (0.75 + 0.35 * depth) * (0.94 + 0.1 * Hash(x, y, 32)));
                const double sx = (x - footX) / (0.16 * H), sy = (y - 0.93 * H) / (0.03 * H);
                c = Scale(c, 1.0 - 0.45 * std::exp(-(sx * sx + sy * sy)));
            }
            const std::uint8_t* f = figure.Pixel(x, y);
            const double a = f[3] / 255.0;
            std::uint8_t* o = out.Pixel(x, y);
            const double rgb[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                const double v = f[k] / 255.0 * a + Clamp01(rgb[k]) * (1.0 - a);
                o[k] = static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0));
            }
            o[3] = 255;
        }
    return out;
}

Image DemoScene::RenderFigure(int width, int height, double seconds) {
    Canvas canvas(std::max(1, width), std::max(1, height));
    const double H = canvas.Height();
    const Pose pose = PoseAt(seconds, static_cast<double>(canvas.Width()) / H);

    // Body measures in picture heights; the figure stands on a floor at 93 % of the height.
    const double floorY = 0.93 * H;
    const double leg = 0.21 * H, shin = 0.20 * H;
    const double thigh = 0.205 * H;
    const double torsoLen = 0.25 * H;
    const double bob = pose.stride * 0.012 * H * std::fabs(std::sin(pose.phase));
    const Vec hip{pose.x * H, floorY - leg - shin + 0.02 * H - bob};
    const Vec neck = hip + Vec{0.012 * H * pose.facing * pose.stride, -torsoLen};
    const Vec shoulderL = neck + Vec{-0.055 * H, 0.02 * H};
    const Vec shoulderR = neck + Vec{0.055 * H, 0.02 * H};
    const Vec head = neck + Vec{0.006 * H * pose.facing, -0.085 * H};

    const Rgb skin{0.93, 0.72, 0.58};
    const Rgb skinShade{0.74, 0.50, 0.38};
    const Rgb denim{0.16, 0.30, 0.68};
    const Rgb sleeveA{0.10, 0.66, 0.34};
    const Rgb sleeveB{0.98, 0.86, 0.16};
    const Rgb shirtA{0.90, 0.10, 0.45};
    const Rgb shirtB{1.00, 0.55, 0.08};
    const Rgb shoe{0.08, 0.08, 0.10};

    auto legShade = [&](int salt) {
        return [=](const CapsuleHit& hit, int x, int y) {
            if (hit.along > 0.93) return shoe;
            // Denim: a fine diagonal twill and a little grain, lighter down the middle.
            const double twill = 0.5 + 0.5 * std::sin((x + y) * 1.9);
            const double grain = Hash(x, y, salt);
            return Scale(denim, 0.8 + 0.15 * twill + 0.15 * grain + 0.15 * (1.0 - std::fabs(hit.across)));
        };
    };
    auto armShade = [&](const CapsuleHit& hit, int, int) {
        if (hit.along > 0.86) return skin;
        // Striped sleeves: bands follow the arm as it swings.
        const double band = std::sin(hit.along * 26.0) > 0.0 ? 1.0 : 0.0;
        return Mix(sleeveA, sleeveB, band);
    };
    auto torsoShade = [&](const CapsuleHit& hit, int x, int y) {
        // Diagonal chevrons in two warm colours with a chequered collar.
        const double u = hit.across * 0.12 * H;
        const double v = hit.along * torsoLen;
        const double chevron = std::fmod(std::fabs(u) * 0.8 + v * 0.9 + 1000.0, 14.0) < 7.0 ? 0.0 : 1.0;
        Rgb c = Mix(shirtA, shirtB, chevron);
        if (hit.along > 0.88 && ((x / 3 + y / 3) % 2 == 0)) c = Rgb{0.98, 0.96, 0.90};
        return c;
    };

    // A limb from its root, with a bend at the middle joint; angles are measured from straight down.
    auto limb = [&](Vec root, double upperAngle, double lowerAngle, double upper, double lower, double r0, double r1,
                    auto shade) {
        const Vec joint = root + Polar(upperAngle, upper);
        const Vec end = joint + Polar(lowerAngle, lower);
        DrawCapsule(canvas, root, joint, r0, shade);
        DrawCapsule(canvas, joint, end, r1, shade);
    };

    const double swing = 0.5 * pose.stride * std::sin(pose.phase);
    const double knee = 0.45 * pose.stride * std::max(0.0, std::sin(pose.phase + kPi * 0.5));
    const double kneeBack = 0.45 * pose.stride * std::max(0.0, std::sin(pose.phase - kPi * 0.5));
    const double f = pose.facing;

    // Arms: swing against the legs while walking; raised and waving from the shoulders otherwise.
    const double waveAngle = kPi * 0.82 + 0.35 * std::sin(pose.wavePhase);
    const double forearmWave = 0.5 * std::sin(pose.wavePhase + 1.0);
    const double armBackUpper = -swing * 0.8 * f * (1.0 - pose.wave) + pose.wave * -waveAngle;
    const double armFrontUpper = swing * 0.8 * f * (1.0 - pose.wave) + pose.wave * waveAngle;
    const double armBackLower = armBackUpper + 0.25 * f * (1.0 - pose.wave) - pose.wave * forearmWave;
    const double armFrontLower = armFrontUpper + 0.25 * f * (1.0 - pose.wave) + pose.wave * forearmWave;

    // Back limbs first, then the torso, the front limbs and the head.
    limb(shoulderL, armBackUpper, armBackLower, 0.12 * H, 0.12 * H, 0.028 * H, 0.024 * H, armShade);
    limb(hip + Vec{-0.032 * H, 0.0}, -swing * f, -swing * f + kneeBack * f, thigh, shin, 0.042 * H, 0.034 * H,
         legShade(3));
    DrawCapsule(canvas, hip, neck, 0.075 * H, torsoShade);
    limb(hip + Vec{0.032 * H, 0.0}, swing * f, swing * f + knee * f, thigh, shin, 0.042 * H, 0.034 * H, legShade(5));
    limb(shoulderR, armFrontUpper, armFrontLower, 0.12 * H, 0.12 * H, 0.028 * H, 0.024 * H, armShade);

    DrawCapsule(canvas, neck + Vec{0.0, 0.01 * H}, head, 0.026 * H,
                [&](const CapsuleHit&, int, int) { return skinShade; });
    const double headR = 0.062 * H;
    DrawCapsule(canvas, head, head, headR, [&](const CapsuleHit&, int x, int y) {
        const double dx = (x + 0.5 - head.x) / headR, dy = (y + 0.5 - head.y) / headR;
        // Hair over the top and the back of the head, skin lit from the upper left elsewhere.
        if (dy < -0.25 + 0.3 * dx * f * -1.0 || (dx * f < -0.55 && dy < 0.45)) {
            const double strand = 0.75 + 0.25 * std::sin((x - y * 0.3) * 1.3) + 0.1 * Hash(x, y, 9);
            return Scale(Rgb{0.30, 0.16, 0.08}, strand);
        }
        const double eyeX = dx * f - 0.38, eyeY = dy + 0.05;
        if (eyeX * eyeX + eyeY * eyeY < 0.018) return Rgb{0.05, 0.05, 0.08};
        const double mouthX = dx * f - 0.35, mouthY = dy - 0.45;
        if (mouthX * mouthX * 0.6 + mouthY * mouthY * 4.0 < 0.02) return Rgb{0.78, 0.12, 0.16};
        const double light = Clamp01(0.75 - 0.35 * dx - 0.3 * dy);
        return Mix(skinShade, skin, light);
    });
    return canvas.ToStraight();
}

Image DemoScene::RenderStill(int width, int height) {
    const int W = std::max(1, width), H = std::max(1, height);
    Image out(W, H);
    const std::array<Rgb, 8> bars = {
        Rgb{1, 0, 0}, Rgb{0, 1, 0}, Rgb{0, 0, 1}, Rgb{0, 1, 1}, Rgb{1, 0, 1}, Rgb{1, 1, 0}, Rgb{1, 1, 1}, Rgb{0, 0, 0}};
    const std::array<Rgb, 6> skins = {Rgb{0.98, 0.87, 0.78}, Rgb{0.94, 0.76, 0.62}, Rgb{0.84, 0.62, 0.46},
                                      Rgb{0.70, 0.48, 0.33}, Rgb{0.52, 0.34, 0.22}, Rgb{0.33, 0.21, 0.14}};
    // Face in the upper right, in picture heights.
    const double faceX = 0.78 * W / static_cast<double>(H) * 1.0, faceY = 0.30;

    for (int y = 0; y < H; ++y) {
        const double v = (y + 0.5) / H;
        for (int x = 0; x < W; ++x) {
            const double u = (x + 0.5) / W;
            const double px = (x + 0.5) / H, py = v;  // isotropic, in picture heights
            Rgb c;
            if (v < 0.60 && u < 0.56) {
                // Hue across, saturation and brightness down: every colour at full strength on top.
                const double s = 1.0 - 0.8 * Smooth(0.0, 0.6, v);
                const double b = 1.0 - 0.35 * Smooth(0.3, 0.6, v);
                c = Hsv(u / 0.56, s, b);
                // A zone plate in the lower left corner: rings that get finer outwards.
                const double zx = px - 0.16, zy = py - 0.43;
                const double r2 = zx * zx + zy * zy;
                if (r2 < 0.13 * 0.13) {
                    const double k = 0.5 + 0.5 * std::cos(r2 * 2400.0);
                    c = Rgb{k, k, k};
                }
            } else if (v < 0.60) {
                // Portrait: a teal backdrop with soft noise, a lit face, hair, eyes and lips.
                const double n = Noise(px * 14.0, py * 14.0, 1);
                c = Mix(Rgb{0.05, 0.42, 0.50}, Rgb{0.16, 0.62, 0.64}, n * 0.6 + 0.3 * (1.0 - v));
                const double dx = (px - faceX) / 0.13, dy = (py - faceY) / 0.18;
                const double r = std::sqrt(dx * dx + dy * dy);
                const double hairR = std::sqrt(dx * dx * 0.8 + (dy + 0.15) * (dy + 0.15) * 0.9);
                if (hairR < 1.18 && dy < 0.35) {
                    const double strand = 0.7 + 0.3 * std::sin(dx * 60.0 + dy * 9.0) + 0.12 * Hash(x, y, 4);
                    c = Scale(Rgb{0.22, 0.12, 0.06}, strand);
                }
                if (r < 1.0 && !(dy < -0.55 && std::fabs(dx) < 0.9)) {
                    const double light = Clamp01(0.85 - 0.45 * dx - 0.25 * dy);
                    c = Mix(Rgb{0.62, 0.40, 0.29}, Rgb{0.98, 0.80, 0.68}, light);
                    c = Mix(c, Rgb{0.92, 0.52, 0.48}, 0.35 * Smooth(0.35, 0.0, std::hypot(std::fabs(dx) - 0.5, dy - 0.25)));
                    for (double side : {-0.35, 0.35}) {
                        const double ex = dx - side, ey = dy + 0.12;
                        const double e = ex * ex * 1.0 + ey * ey * 4.0;
                        if (e < 0.028) c = Rgb{0.97, 0.97, 0.95};
                        if (ex * ex + ey * ey < 0.006) c = Rgb{0.20, 0.35, 0.55};
                        if (ex * ex + ey * ey < 0.0018) c = Rgb{0.02, 0.02, 0.03};
                    }
                    const double lx = dx, ly = dy - 0.52;
                    if (lx * lx * 1.2 + ly * ly * 14.0 < 0.06) c = Rgb{0.80, 0.15, 0.22};
                }
                // Skin swatches along the bottom of the portrait, light to dark.
                if (v > 0.50) {
                    const int i = std::min(5, static_cast<int>((u - 0.56) / 0.44 * 6.0));
                    c = skins[static_cast<size_t>(std::max(0, i))];
                }
            } else if (v < 0.74) {
                c = bars[static_cast<size_t>(std::min(7, static_cast<int>(u * 8.0)))];
            } else if (v < 0.83) {
                c = Rgb{u, u, u};
            } else if (v < 0.91) {
                const double step = std::floor(u * 11.0) / 10.0;
                c = Rgb{step, step, step};
            } else {
                // Fine detail: one-pixel checks, then lines of 1, 2 and 3 pixels, then fine noise.
                if (u < 0.25) {
                    c = ((x + y) % 2) ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
                } else if (u < 0.5) {
                    c = (x % 2) ? Rgb{0.9, 0.1, 0.1} : Rgb{0.1, 0.1, 0.9};
                } else if (u < 0.75) {
                    const int period = 2 + (x * 3 / W) % 4;
                    c = ((y / std::max(1, period / 2)) % 2) ? Rgb{1, 1, 1} : Rgb{0.2, 0.2, 0.2};
                } else {
                    const double n = Hash(x, y, 7);
                    c = Hsv(n, 0.7, 0.5 + 0.5 * Hash(x, y, 8));
                }
            }
            std::uint8_t* p = out.Pixel(x, y);
            p[0] = ToByte(c.r);
            p[1] = ToByte(c.g);
            p[2] = ToByte(c.b);
            p[3] = 255;
        }
    }
    return out;
}
