// The person network as data: its tensors and operators in graph order, with every constant already
// in float. The build turns each .tflite file into one of these (src/alpha/net/gen), so the plugin
// carries the weights and reads no file at run time. Tensors are one picture (N = 1), stored NHWC.
#pragma once

#include <cstdint>

namespace alpha::net {

enum class OpKind : std::uint8_t {
    Conv2D,             // weights [out][kh][kw][in], then out biases
    Depthwise,          // weights [kh][kw][channels], then channel biases
    TransposeConvBias,  // weights [out][kh][kw][in], then out biases; output (y * stride + ky, x * stride + kx)
    Add,                // input0 + input1, same shape
    Mul,                // input0 times input1, input1 either the same shape or 1 x 1 (a per-channel gate)
    GlobalMean,         // the mean over the whole map, 1 x 1 x channels
    ResizeBilinear,     // half-pixel centres, edges clamped
    HardSwish,          // x * relu6(x + 3) / 6
    Relu,
    Logistic,
};

// Activations the file fuses into an operator.
enum class Activation : std::uint8_t { None, Relu, Relu6 };

struct TensorShape {
    int height = 1, width = 1, channels = 1;
};

struct NetOp {
    OpKind kind = OpKind::Relu;
    int input0 = -1, input1 = -1, output = -1;  // tensor indices; input1 only for Add and Mul
    int kernelH = 1, kernelW = 1, strideH = 1, strideW = 1;
    int padTop = 0, padLeft = 0;  // "same" padding before the first row and column
    Activation activation = Activation::None;
    int weightOffset = -1, biasOffset = -1;  // into NetModel::weights; -1 where the kind has none
};

struct NetModel {
    const char* name = "";
    const TensorShape* tensors = nullptr;
    int tensorCount = 0;
    const NetOp* ops = nullptr;
    int opCount = 0;
    const float* weights = nullptr;
    int weightCount = 0;
    int input = -1, output = -1;
};

// The two embedded models; their data is generated at build time.
const NetModel& SquareModel();
const NetModel& LandscapeModel();

}  // namespace alpha::net
