// Pieces of the person network's GL tests: the process's headless context, small graphs of random
// weights built in the test, pictures as textures, and the stored tensors read back against the CPU.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CpuNet.h"
#include "GLObjectCounts.h"
#include "GLTestContext.h"
#include "alpha/net/NetModel.h"
#include "alpha/net/NetRunner.h"

namespace alphatest {

// A graph put together by a test, owning what its NetModel points at.
class TestGraph {
public:
    explicit TestGraph(unsigned seed) : rng(seed) {}

    int Input(int h, int w) { return input = Tensor(h, w, 3); }
    int Tensor(int h, int w, int c);
    // Random weights scaled by the fan-in, so values stay near 1 through a chain.
    int Conv(int in, int outChannels, int kernel, int stride, alpha::net::Activation a = alpha::net::Activation::None);
    int Depthwise(int in, int kernel, int stride, alpha::net::Activation a = alpha::net::Activation::None);
    int TransposeConv(int in, int outChannels);
    int Binary(alpha::net::OpKind kind, int a, int b);
    int Unary(alpha::net::OpKind kind, int in);
    int Mean(int in);
    int Resize(int in, int h, int w);
    alpha::net::NetModel Model(int output) const;

private:
    int Windowed(alpha::net::OpKind kind, int in, int outChannels, int kernel, int stride, alpha::net::Activation a);
    int Add(alpha::net::NetOp op, const alpha::net::TensorShape& out);
    std::mt19937 rng;
    std::vector<alpha::net::TensorShape> tensors;
    std::vector<alpha::net::NetOp> ops;
    std::vector<float> weights;
    int input = -1;
};

// Random straight colours in [0, 1] with alpha 1, bottom row first, and the model's input made of them.
struct TestPicture {
    int width = 0, height = 0;
    std::vector<float> rgba;
    CpuTensor Tensor() const;  // the model's input: rows from the top, straight rgb
};
TestPicture RandomPicture(int w, int h, unsigned seed);
GLuint UploadPicture(const TestPicture& p, GLenum internalFormat = GL_RGBA32F);

struct Agreement {
    double maxError = 0.0;
    std::string worst;  // the storage and texel of the largest error
    bool bordersZero = true;
};
// Every stored tensor of the runner's plan against the CPU's tensors; errors relative to max(1, |ref|).
Agreement CompareStorages(const alpha::net::NetRunner& runner, const std::vector<CpuTensor>& cpu);

// The output texture's first channel, rows from the top of the picture.
std::vector<float> ReadOutput(const alpha::net::NetRunner& runner);

// Builds every program of `runner` by calling Prepare until it is ready; false if it never is.
bool PrepareFully(alpha::net::NetRunner& runner);


}  // namespace alphatest
