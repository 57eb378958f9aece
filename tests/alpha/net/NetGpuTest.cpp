// The person network's passes on llvmpipe, read back against the double-precision CPU evaluation of
// the same graph: each kind of operator on small random tensors, then both real networks on a photograph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "CompileControl.h"
#include "NetTestSupport.h"
#include "alpha/net/PersonNet.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/Image.h"

namespace {

using alpha::net::Activation;
using alpha::net::NetRunner;
using alpha::net::OpKind;
using alpha::net::Region;
using alphatest::TestGraph;

// float32 passes against double: sums of at most a few hundred products near 1 (worst seen 2.7e-6,
// in the block sums of a mean).
constexpr double kFloatTol = 2e-5;
// The picture read through bilinear filtering at arbitrary places: llvmpipe weighs texels in float
// (worst seen 6.6e-6); drivers that weigh them in steps of 1/256 would need about 1.5e-2.
constexpr double kFilterTol = 1e-4;

int Squeeze(TestGraph& g, int x, int hidden, int channels) {
    const int f = g.Unary(OpKind::Relu, g.Conv(g.Mean(x), hidden, 1, 1));
    return g.Unary(OpKind::Logistic, g.Conv(f, channels, 1, 1));
}

struct OpCase {
    const char* what;
    int width, height;  // of the picture, which is the model's input
    std::function<int(TestGraph&, int)> build;
};

const OpCase kOpCases[] = {
    {"conv 1x1 with relu fused, 40 channels over two draws", 9, 7,
     [](TestGraph& g, int in) { return g.Conv(g.Conv(g.Conv(in, 12, 1, 1), 40, 1, 1, Activation::Relu), 4, 1, 1); }},
    {"conv 3x3 stride 2 on the picture, hard-swish folded", 13, 10,
     [](TestGraph& g, int in) { return g.Conv(g.Unary(OpKind::HardSwish, g.Conv(in, 16, 3, 2)), 4, 1, 1); }},
    {"depthwise 3x3 stride 1, relu folded", 11, 8,
     [](TestGraph& g, int in) {
         return g.Conv(g.Unary(OpKind::Relu, g.Depthwise(g.Conv(in, 12, 1, 1), 3, 1)), 4, 1, 1);
     }},
    {"depthwise 3x3 stride 2", 12, 9,
     [](TestGraph& g, int in) { return g.Conv(g.Depthwise(g.Conv(in, 8, 1, 1), 3, 2), 4, 1, 1); }},
    {"depthwise 5x5 stride 1, hard-swish folded, 36 channels", 10, 9,
     [](TestGraph& g, int in) {
         return g.Conv(g.Unary(OpKind::HardSwish, g.Depthwise(g.Conv(in, 36, 1, 1), 5, 1)), 4, 1, 1);
     }},
    {"depthwise 5x5 stride 2", 16, 11,
     [](TestGraph& g, int in) { return g.Conv(g.Depthwise(g.Conv(in, 8, 1, 1), 5, 2), 4, 1, 1); }},
    // A depthwise read by anything but a 1x1 conv of one draw is stored; the cases above fold it.
    {"depthwise 3x3 stride 2 stored: read by a conv of two draws", 12, 9,
     [](TestGraph& g, int in) { return g.Conv(g.Conv(g.Depthwise(g.Conv(in, 8, 1, 1), 3, 2), 36, 1, 1), 4, 1, 1); }},
    {"depthwise 5x5 stride 1 stored: hard-swish, then its squeeze-excite gate", 10, 9,
     [](TestGraph& g, int in) {
         const int d = g.Unary(OpKind::HardSwish, g.Depthwise(g.Conv(in, 12, 1, 1), 5, 1));
         return g.Conv(g.Binary(OpKind::Mul, d, Squeeze(g, d, 4, 12)), 4, 1, 1);
     }},
    {"depthwise 5x5 stride 2 stored: two readers", 16, 11,
     [](TestGraph& g, int in) {
         const int d = g.Depthwise(g.Conv(in, 8, 1, 1), 5, 2);
         return g.Conv(g.Binary(OpKind::Add, g.Conv(d, 8, 1, 1), d), 4, 1, 1);
     }},
    {"depthwise 3x3 relu folded into a 1x1 conv with a residual add, 44 channels", 9, 8,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 8, 1, 1);
         const int d = g.Unary(OpKind::Relu, g.Depthwise(g.Conv(x, 44, 1, 1), 3, 1));
         return g.Conv(g.Binary(OpKind::Add, g.Conv(d, 8, 1, 1), x), 4, 1, 1);
     }},
    // A map of more than 8 layers lies in tiles, a draw each on one framebuffer, and every kind of
    // reader finds its layers: a gate's mean, a gated 1x1 conv, a 3x3 conv, a residual add, a resize.
    {"depthwise 5x5 stride 2 in tiles (48 channels), hard-swish, its squeeze-excite gate", 16, 12,
     [](TestGraph& g, int in) {
         const int d = g.Unary(OpKind::HardSwish, g.Depthwise(g.Conv(in, 48, 1, 1), 5, 2));
         return g.Conv(g.Binary(OpKind::Mul, d, Squeeze(g, d, 8, 48)), 4, 1, 1);
     }},
    {"depthwise 3x3 in tiles, the last one part full (40 channels), read by a 3x3 conv and as a residual", 9, 7,
     [](TestGraph& g, int in) {
         const int d = g.Unary(OpKind::Relu, g.Depthwise(g.Conv(in, 40, 1, 1), 3, 1));
         const int c = g.Binary(OpKind::Add, g.Conv(d, 40, 3, 1), d);
         return g.Conv(g.Binary(OpKind::Mul, c, Squeeze(g, d, 4, 40)), 4, 1, 1);
     }},
    {"1x1 conv with relu in the draw of the conv before it, whose output a residual add reads too", 8, 6,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 12, 3, 2);
         const int f = g.Unary(OpKind::Relu, g.Conv(x, 16, 1, 1));
         return g.Conv(g.Binary(OpKind::Add, g.Conv(f, 12, 1, 1), x), 4, 1, 1);
     }},
    {"1x1 conv of 72 channels in tiles to 24, a gate, then a resize of 40 channels in tiles", 7, 6,
     [](TestGraph& g, int in) {
         const int x = g.Conv(g.Conv(in, 72, 1, 1), 24, 1, 1);
         const int gated = g.Binary(OpKind::Mul, x, Squeeze(g, x, 8, 24));
         return g.Conv(g.Resize(g.Conv(gated, 40, 1, 1), 12, 14), 4, 1, 1);
     }},
    {"squeeze-excite gate over block sums (40 x 36)", 40, 36,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 16, 1, 1, Activation::Relu);
         return g.Conv(g.Binary(OpKind::Mul, x, Squeeze(g, x, 8, 16)), 4, 1, 1);
     }},
    {"squeeze-excite gate of a small odd map, summed texel by texel (9 x 7)", 9, 7,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 12, 1, 1, Activation::Relu);
         return g.Conv(g.Binary(OpKind::Mul, x, Squeeze(g, x, 4, 12)), 4, 1, 1);
     }},
    {"squeeze-excite gate over odd blocks (33 x 18)", 33, 18,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 8, 1, 1);
         return g.Conv(g.Binary(OpKind::Mul, x, Squeeze(g, x, 4, 8)), 4, 1, 1);
     }},
    {"gate of a conv's input applied after its activation", 8, 8,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 8, 1, 1);
         const int gate = g.Unary(OpKind::Logistic, g.Conv(g.Mean(x), 24, 1, 1));
         const int c = g.Unary(OpKind::Relu, g.Conv(x, 24, 1, 1));
         return g.Conv(g.Binary(OpKind::Mul, c, gate), 4, 1, 1);
     }},
    {"residual adds after a conv and after a depthwise's relu", 9, 6,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 8, 1, 1);
         const int a = g.Binary(OpKind::Add, g.Conv(x, 8, 1, 1), x);
         const int d = g.Unary(OpKind::Relu, g.Depthwise(a, 3, 1));
         return g.Conv(g.Binary(OpKind::Add, a, d), 4, 1, 1);
     }},
    {"bilinear resize x2, half-pixel centres, into a 1x1 conv", 7, 5,
     [](TestGraph& g, int in) { return g.Conv(g.Resize(g.Conv(in, 8, 1, 1), 10, 14), 4, 1, 1); }},
    {"transposed conv 2x2 + bias, then the logistic", 6, 5,
     [](TestGraph& g, int in) { return g.Unary(OpKind::Logistic, g.TransposeConv(g.Conv(in, 16, 1, 1), 1)); }},
    // Above, the conv before the transposed one works out its taps; here it cannot, so it is stored.
    {"transposed conv 2x2 to 3 channels, its input stored", 6, 5,
     [](TestGraph& g, int in) { return g.Unary(OpKind::Logistic, g.TransposeConv(g.Conv(in, 16, 1, 1), 3)); }},
    {"transposed conv 2x2 of a map two passes read, its input stored", 5, 4,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 8, 1, 1);
         g.Conv(g.Mean(x), 4, 1, 1);  // the second reader; nothing reads its result
         return g.TransposeConv(x, 1);
     }},
    {"depthwise 3x3 relu with a residual add, its taps for the transposed conv after it", 7, 6,
     [](TestGraph& g, int in) {
         const int x = g.Conv(in, 16, 1, 1, Activation::Relu);
         const int d = g.Binary(OpKind::Add, x, g.Unary(OpKind::Relu, g.Depthwise(x, 3, 1)));
         return g.Unary(OpKind::Logistic, g.TransposeConv(d, 1));
     }},
    {"gated skip plus a resized branch, as the decoder reads it", 6, 4,
     [](TestGraph& g, int in) {
         const int low = g.Conv(in, 8, 1, 1);
         const int skip = g.Conv(g.Resize(low, 8, 12), 8, 1, 1);
         const int branch = g.Conv(g.Resize(low, 8, 12), 8, 1, 1, Activation::Relu);
         const int sum = g.Binary(OpKind::Add, skip, branch);
         const int gated = g.Binary(OpKind::Mul, skip, Squeeze(g, sum, 8, 8));
         return g.Conv(g.Binary(OpKind::Add, gated, branch), 4, 1, 1, Activation::Relu6);
     }},
};

TEST(PersonNetOps, EveryKindAgreesWithTheCpu) {
    FX_REQUIRE_GL();
    unsigned seed = 1;
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(c.what);
        TestGraph g(seed++);
        const int in = g.Input(c.height, c.width);
        const int out = c.build(g, in);
        const auto model = g.Model(out);
        const auto picture = alphatest::RandomPicture(c.width, c.height, seed);
        NetRunner runner;
        std::string error;
        ASSERT_TRUE(runner.Create(model, &error)) << error;
        ASSERT_TRUE(alphatest::PrepareFully(runner)) << runner.Failure();
        const GLuint texture = alphatest::UploadPicture(picture);
        EXPECT_NE(runner.Run(texture, 1.0f, 1.0f, Region{}), 0u);
        const auto cpu = alphatest::RunCpu(model, picture.Tensor());
        const auto agreement = alphatest::CompareStorages(runner, cpu);
        EXPECT_LE(agreement.maxError, kFloatTol) << agreement.worst;
        EXPECT_TRUE(agreement.bordersZero) << "a pass wrote into the zero border";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteTextures(1, &texture);
        runner.Release();
    }
}

// The picture as the effect hands it over: premultiplied, only part of the texture visible, the
// region a part of that; the model sees straight colour (black where alpha is 0), top row first.
TEST(PersonNetOps, PictureRegionIsReadStraightAndUpright) {
    FX_REQUIRE_GL();
    const int pw = 40, ph = 30, mw = 12, mh = 10;
    const float maxU = 0.75f, maxV = 0.5f;
    const Region region{0.2f, 0.1f, 0.9f, 0.8f};
    auto picture = alphatest::RandomPicture(pw, ph, 7);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const float alpha = (i / 4) % 3 == 0 ? 0.0f : (i / 4) % 3 == 1 ? 0.5f : 1.0f;
        for (int c = 0; c < 3; ++c) picture.rgba[i + static_cast<size_t>(c)] *= alpha;
        picture.rgba[i + 3] = alpha;
    }
    TestGraph g(5);
    const int in = g.Input(mh, mw);
    const auto model = g.Model(g.Conv(in, 4, 1, 1));
    // What the model should see: the bilinear sample of the premultiplied picture, then divided.
    alphatest::CpuTensor input(mh, mw, 3);
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) {
            const double u = (region.x0 + (x + 0.5) / mw * (region.x1 - region.x0)) * maxU * pw - 0.5;
            const double v = (region.y1 - (y + 0.5) / mh * (region.y1 - region.y0)) * maxV * ph - 0.5;
            const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
            double s[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const int tu = std::min(std::max(u0 + (k & 1), 0), pw - 1), tv = std::min(std::max(v0 + (k >> 1), 0), ph - 1);
                const double w = ((k & 1) ? u - u0 : 1 - (u - u0)) * ((k >> 1) ? v - v0 : 1 - (v - v0));
                for (int c = 0; c < 4; ++c) s[c] += w * picture.rgba[(static_cast<size_t>(tv) * pw + tu) * 4 + c];
            }
            for (int c = 0; c < 3; ++c) input.At(y, x, c) = s[3] > 1e-4 ? std::min(s[c] / s[3], 1.0) : 0.0;
        }
    NetRunner runner;
    std::string error;
    ASSERT_TRUE(runner.Create(model, &error)) << error;
    ASSERT_TRUE(alphatest::PrepareFully(runner));
    const GLuint texture = alphatest::UploadPicture(picture);
    ASSERT_NE(runner.Run(texture, maxU, maxV, region), 0u);
    // The single 1x1 conv is a fixed mix of the input's channels, so this compares what the GPU saw.
    const auto agreement = alphatest::CompareStorages(runner, alphatest::RunCpu(model, input));
    EXPECT_LE(agreement.maxError, kFilterTol) << agreement.worst;
    glDeleteTextures(1, &texture);
    runner.Release();
}

// The photograph at a model's input size (box filter), opaque, as an RGBA8 picture (bottom row first)
// and as the model's input.
struct Photo {
    std::vector<unsigned char> bytes;
    alphatest::CpuTensor input;
};

Photo LoadPhoto(int width, int height) {
    Image image;
    std::string error;
    EXPECT_TRUE(Image::ReadPng(FX_PHOTO_PATH, &image, &error)) << error;
    Photo p;
    p.bytes.resize(static_cast<size_t>(width) * height * 4);
    p.input = alphatest::CpuTensor(height, width, 3);
    const int step = image.Width() / width;
    const int top = (image.Height() - height * step) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* px = &p.bytes[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < step; ++dy)
                    for (int dx = 0; dx < step; ++dx) sum += image.Pixel(x * step + dx, top + y * step + dy)[c];
                px[c] = static_cast<unsigned char>((sum + step * step / 2) / (step * step));
                p.input.At(y, x, c) = px[c] / 255.0;
            }
            px[3] = 255;
        }
    return p;
}

void WholeNetwork(alpha::net::Shape shape) {
    const int w = alpha::net::PersonNet::OutputWidth(shape), h = alpha::net::PersonNet::OutputHeight(shape);
    const Photo photo = LoadPhoto(w, h);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, photo.bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const fxtest::GLObjectCounts before = fxtest::CountGLObjects();

    alpha::net::PersonNet net;
    ASSERT_TRUE(net.Init());
    const GLStateSnapshot host = GLStateSnapshot::Capture();
    int frames = 0;
    while (!net.Prepare(shape) && frames < 2000) ++frames;
    ASSERT_LT(frames, 2000) << "the programs never became ready";
    EXPECT_EQ(host.Diff(GLStateSnapshot::Capture()), "") << "Prepare changed the host's state";
    const GLuint map = net.Run(texture, 1.0f, 1.0f, Region{}, shape);
    ASSERT_NE(map, 0u);
    EXPECT_EQ(host.Diff(GLStateSnapshot::Capture()), "") << "Run changed the host's state";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const NetRunner& runner = *net.Runner(shape);
    const auto& model = shape == alpha::net::Shape::Square ? alpha::net::SquareModel() : alpha::net::LandscapeModel();
    const auto cpu = alphatest::RunCpu(model, photo.input);
    const auto agreement = alphatest::CompareStorages(runner, cpu);
    const std::vector<float> gpu = alphatest::ReadOutput(runner);
    const auto& ref = cpu[static_cast<size_t>(model.output)];
    int same = 0;
    double maxDiff = 0.0;
    for (size_t i = 0; i < gpu.size(); ++i) {
        same += (gpu[i] > 0.5f) == (ref.values[i] > 0.5);
        maxDiff = std::max(maxDiff, std::abs(gpu[i] - ref.values[i]));
    }
    std::printf("%s: %d programs after %d frames; every stored tensor within %.3g (%s); mask agrees on %d of %zu "
                "pixels, probability within %.3g\n",
                model.name, runner.ProgramCount(), frames, agreement.maxError, agreement.worst.c_str(), same,
                gpu.size(), maxDiff);
    EXPECT_GE(same, static_cast<int>(gpu.size() * 999 / 1000));
    // float32 through 60 dependent passes: the prototype stayed within 1.5e-5.
    EXPECT_LE(maxDiff, 1e-4);
    EXPECT_TRUE(agreement.bordersZero);

    // Calls a host can make with bad values give no map and change nothing; a good call still works.
    const float nan = std::nanf("");
    struct Bad {
        const char* what;
        GLuint texture;
        float maxU, maxV;
        Region region;
    };
    const Bad bad[] = {
        {"no picture", 0, 1.0f, 1.0f, Region{}},
        {"NaN region", texture, 1.0f, 1.0f, Region{nan, 0.0f, 1.0f, 1.0f}},
        {"infinite region", texture, 1.0f, 1.0f, Region{0.0f, 0.0f, INFINITY, 1.0f}},
        {"empty region", texture, 1.0f, 1.0f, Region{0.5f, 0.0f, 0.5f, 1.0f}},
        {"zero extent", texture, 0.0f, 1.0f, Region{}},
        {"NaN extent", texture, 1.0f, nan, Region{}},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(net.Run(b.texture, b.maxU, b.maxV, b.region, shape), 0u) << b.what;
        EXPECT_EQ(host.Diff(GLStateSnapshot::Capture()), "") << b.what;
    }
    EXPECT_EQ(net.Run(texture, 1.0f, 1.0f, Region{}, shape), map);
    EXPECT_EQ(alphatest::ReadOutput(runner), gpu);

    // A second instance takes every program from the cache the first filled: ready at its second
    // frame (the first makes its textures), with the same map.
    alpha::net::PersonNet second;
    ASSERT_TRUE(second.Init());
    EXPECT_FALSE(second.Prepare(shape));
    EXPECT_TRUE(second.Prepare(shape));
    ASSERT_NE(second.Run(texture, 1.0f, 1.0f, Region{}, shape), 0u);
    EXPECT_EQ(alphatest::ReadOutput(*second.Runner(shape)), gpu);
    second.Release();

    net.Release();
    EXPECT_EQ(fxtest::Describe(fxtest::CountGLObjects()), fxtest::Describe(before)) << "GL objects left after Release";
    glDeleteTextures(1, &texture);
}

// Where the driver compiles in the background every program is started in the first call; elsewhere
// no call does more than one compile of a program's two stages or one link, so no frame carries more.
TEST(PersonNetOps, ProgramsStartAtOnceInTheBackgroundAndOneStepAtATimeElsewhere) {
    FX_REQUIRE_GL();
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "in steps");
        fxtest::PendingProgramAccess mode(background);
        TestGraph g(3);
        const int in = g.Input(6, 8);
        const int x = g.Conv(in, 40, 1, 1, Activation::Relu);
        const auto model = g.Model(g.Conv(g.Binary(OpKind::Mul, x, Squeeze(g, x, 8, 40)), 4, 1, 1));
        NetRunner runner;
        std::string error;
        ASSERT_TRUE(runner.Create(model, &error)) << error;
        ASSERT_GT(runner.ProgramCount(), 4);
        fxtest::CompileCallCounter counter;
        int calls = 0;
        bool ready = false;
        while (!ready && calls < 4 * runner.ProgramCount()) {
            counter.Reset();
            ready = runner.Prepare();
            if (background && calls == 0) {
                EXPECT_EQ(counter.Compiles(), 2 * runner.ProgramCount()) << "every program starts at once";
            } else if (!background) {
                EXPECT_LE(counter.Compiles(), 2) << "call " << calls;
                EXPECT_LE(counter.Links(), 1) << "call " << calls;
                EXPECT_LE(counter.Compiles() + 2 * counter.Links(), 2) << "a compile and a link in one call";
            }
            ++calls;
        }
        EXPECT_TRUE(ready);
        const auto picture = alphatest::RandomPicture(8, 6, 4);
        const GLuint texture = alphatest::UploadPicture(picture);
        ASSERT_NE(runner.Run(texture, 1.0f, 1.0f, Region{}), 0u);
        EXPECT_LE(alphatest::CompareStorages(runner, alphatest::RunCpu(model, picture.Tensor())).maxError, kFloatTol);
        glDeleteTextures(1, &texture);
        runner.Release();
    }
}

// Released in the middle of building its programs (textures made, a compile under way), an instance
// leaves no GL object behind, and the calls after Release give nothing.
TEST(PersonNetLifecycle, ReleaseWhileBuildingLeavesNothing) {
    FX_REQUIRE_GL();
    const fxtest::GLObjectCounts before = fxtest::CountGLObjects();
    for (int steps : {0, 1, 2, 5}) {
        alpha::net::PersonNet net;
        ASSERT_TRUE(net.Init());
        for (int i = 0; i < steps; ++i) EXPECT_FALSE(net.Prepare(alpha::net::Shape::Landscape));
        net.Release();
        EXPECT_EQ(fxtest::Describe(fxtest::CountGLObjects()), fxtest::Describe(before)) << steps << " steps";
        EXPECT_FALSE(net.Prepare(alpha::net::Shape::Landscape));
        EXPECT_EQ(net.Run(1, 1.0f, 1.0f, Region{}, alpha::net::Shape::Landscape), 0u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(PersonNetWhole, SquareOnThePhotographAgreesWithTheCpu) {
    FX_REQUIRE_GL();
    WholeNetwork(alpha::net::Shape::Square);
}

TEST(PersonNetWhole, LandscapeOnThePhotographAgreesWithTheCpu) {
    FX_REQUIRE_GL();
    WholeNetwork(alpha::net::Shape::Landscape);
}

}  // namespace
