// Shared pieces of the GL tests: one headless context per test process, small textures with known
// content, and read-back of targets as floats.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "GLObjectCounts.h"
#include "GLTestContext.h"
#include "ffgl/Plugin.h"
#include "gl/RenderTarget.h"

namespace fxtest {

// Tolerances of the GL tests, each for one reason.
// A value that only passes float32 arithmetic, uniforms and float targets: a few units in the last place.
constexpr float kFloatTol = 1e-5f;
// A time step computed in double and stored as float.
constexpr float kStepTol = 1e-6f;
// An analysis field (RGBA16F, 11 significant bits: about 5e-4 on 0..1) after a pass or two.
constexpr float kHalfTol = 2e-3f;
// A value near 1 in RGBA16F (steps of 4.9e-4 there): two steps.
constexpr float kHalfNearOneTol = 1e-3f;
// One step of an 8-bit channel (the host picture, the stabilised copy, RGBA8 outputs).
constexpr float kByteTol = 1.0f / 255.0f;

// A clock the test moves by hand, for an instance's `time` (without the demo clock) and its perf log.
class SteppedClock : public ffglqs::Clock {
public:
    std::chrono::nanoseconds Now() const override { return now; }
    void Advance(double seconds) { now += std::chrono::nanoseconds(std::llround(seconds * 1e9)); }

private:
    std::chrono::nanoseconds now{0};
};

struct Rgba {
    float r, g, b, a;
};

// An RGBA8 texture of w x h texels from row-major bytes, bottom row first. Linear filtering, clamped.
GLuint MakeTexture8(int w, int h, const std::vector<unsigned char>& rgba);
// A float texture (GL_RGBA32F) of w x h texels from row-major floats, bottom row first.
GLuint MakeTextureF(int w, int h, const std::vector<float>& rgba);
void DeleteTexture(GLuint texture);

// The whole target (one of its colours) as floats, bottom row first.
std::vector<Rgba> ReadTarget(const fxgl::RenderTarget& target, int colour = 0);
// The currently bound read framebuffer, area x, y, w, h, as RGBA8 bytes.
std::vector<unsigned char> ReadBound8(int x, int y, int w, int h);


// An opaque, striped disc on transparent black (straight RGBA8); centre and radius in pixels, rows
// bottom first. The stripes give the optical flow texture to follow.
std::vector<unsigned char> Disc(int w, int h, float cx, float cy, float radius);

}  // namespace fxtest
