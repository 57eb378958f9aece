// The model file reader against the published files and against damaged copies of them, and the CPU
// evaluation of the embedded graph on a photograph of a person.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "CpuNet.h"
#include "alpha/net/NetModel.h"
#include "alpha/net/gen/TfliteReader.h"
#include "hostkit/Image.h"

namespace {

using alpha::net::NetModel;
using alpha::net::gen::ReadFileBytes;
using alpha::net::gen::ReadModel;
using alpha::net::gen::ReadTflite;
using alphatest::CpuTensor;

const std::string kSquareFile = std::string(FX_PERSON_MODEL_DIR) + "/selfie_segmentation.tflite";
const std::string kLandscapeFile = std::string(FX_PERSON_MODEL_DIR) + "/selfie_segmentation_landscape.tflite";

void ExpectSameGraph(const ReadModel& read, const NetModel& embedded) {
    ASSERT_EQ(read.tensors.size(), static_cast<size_t>(embedded.tensorCount));
    ASSERT_EQ(read.ops.size(), static_cast<size_t>(embedded.opCount));
    ASSERT_EQ(read.weights.size(), static_cast<size_t>(embedded.weightCount));
    EXPECT_EQ(read.input, embedded.input);
    EXPECT_EQ(read.output, embedded.output);
    for (size_t i = 0; i < read.ops.size(); ++i) {
        const auto& a = read.ops[i];
        const auto& b = embedded.ops[i];
        EXPECT_TRUE(a.kind == b.kind && a.input0 == b.input0 && a.input1 == b.input1 && a.output == b.output &&
                    a.kernelH == b.kernelH && a.strideH == b.strideH && a.padTop == b.padTop &&
                    a.activation == b.activation && a.weightOffset == b.weightOffset && a.biasOffset == b.biasOffset)
            << "op " << i;
    }
    size_t differing = 0;
    for (size_t i = 0; i < read.weights.size(); ++i) differing += read.weights[i] != embedded.weights[i];
    EXPECT_EQ(differing, 0u) << "weights must be embedded bit for bit";
}

TEST(PersonModelFile, EmbeddedGraphIsTheFilesGraph) {
    const ReadModel square = ReadTflite(ReadFileBytes(kSquareFile));
    ExpectSameGraph(square, alpha::net::SquareModel());
    ExpectSameGraph(ReadTflite(ReadFileBytes(kLandscapeFile)), alpha::net::LandscapeModel());
    // The published architecture: 256 x 256 RGB in, one probability channel out, 137 tensors.
    const auto& in = square.tensors[static_cast<size_t>(square.input)];
    const auto& out = square.tensors[static_cast<size_t>(square.output)];
    EXPECT_EQ(in.height * 1000000 + in.width * 1000 + in.channels, 256256003);
    EXPECT_EQ(out.height * 1000000 + out.width * 1000 + out.channels, 256256001);
    EXPECT_EQ(square.ops.size(), 136u);
}

// A damaged file is refused with an error naming what was wrong; none may read outside the file.
TEST(PersonModelFile, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> good = ReadFileBytes(kSquareFile);
    auto patch32 = [](std::vector<std::uint8_t> f, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return f;
    };
    const std::uint32_t root = good[0] | good[1] << 8 | good[2] << 16 | static_cast<std::uint32_t>(good[3]) << 24;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* message;  // a part of the error
    };
    const Case cases[] = {
        {"empty", {}, "truncated"},
        {"first 7 bytes", {good.begin(), good.begin() + 7}, "truncated"},
        {"first half", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}, "truncated"},
        {"all but the last byte", {good.begin(), good.end() - 1}, ""},
        {"no identifier", patch32(good, 4, 0x58585858u), "TFL3"},
        {"root beyond the end", patch32(good, 0, 0x7FFFFFF0u), "truncated"},
        {"root's vtable beyond the file", patch32(good, root, 0x80000000u), "vtable"},
    };
    for (const Case& c : cases) {
        try {
            ReadTflite(c.file);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Random damage: every copy is read or refused, never a crash or a read outside (the sanitizer
    // build checks the latter).
    std::mt19937 rng(33);
    int refused = 0;
    for (int copy = 0; copy < 60; ++copy) {
        std::vector<std::uint8_t> bad = good;
        // Damage near the start, where the tables and vectors of offsets lie, more often than in weights.
        const size_t span = copy % 2 ? bad.size() : 4096;
        for (int k = 0; k < 8; ++k) bad[rng() % span] = static_cast<std::uint8_t>(rng());
        try {
            ReadTflite(bad);
        } catch (const std::runtime_error&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// The photograph at the model's input size (box filter), straight RGB in [0, 1], top row first.
CpuTensor Photo(int width, int height) {
    Image image;
    std::string error;
    if (!Image::ReadPng(FX_PHOTO_PATH, &image, &error)) throw std::runtime_error(error);
    // The centre band of the picture when the model is wider than it is tall.
    const int step = image.Width() / width;
    const int top = (image.Height() - height * step) / 2;
    CpuTensor t(height, width, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int dy = 0; dy < step; ++dy)
                    for (int dx = 0; dx < step; ++dx) sum += image.Pixel(x * step + dx, top + y * step + dy)[c];
                t.At(y, x, c) = sum / (255.0 * step * step);
            }
    return t;
}

// The person sits in the middle of the photograph, her head at the top centre, dark space in the top
// corners: a graph read or evaluated wrongly does not give that shape.
TEST(PersonModelFile, CpuEvaluationFindsThePersonInThePhotograph) {
    const NetModel& model = alpha::net::SquareModel();
    const auto tensors = alphatest::RunCpu(model, Photo(256, 256));
    const CpuTensor& p = tensors[static_cast<size_t>(model.output)];
    auto mean = [&](int y0, int y1, int x0, int x1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += p.At(y, x, 0);
        return sum / ((y1 - y0) * (x1 - x0));
    };
    int person = 0;
    for (double v : p.values) person += v > 0.5;
    EXPECT_GT(person, 65536 * 4 / 10);
    EXPECT_LT(person, 65536 * 7 / 10);
    EXPECT_GT(mean(20, 50, 100, 140), 0.95) << "the head";
    EXPECT_GT(mean(120, 180, 60, 160), 0.95) << "the body";
    EXPECT_LT(mean(0, 20, 0, 30), 0.05) << "top left";
    EXPECT_LT(mean(0, 20, 226, 256), 0.05) << "top right";
}

}  // namespace
