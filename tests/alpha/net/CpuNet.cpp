/*
 * Evaluates a network graph on the CPU in double precision, one operator at a time. RunCpu keeps a
 * table with one slot per tensor, puts the input in its slot and walks the operators in model
 * order; Evaluate reads its operands from that table and returns a new tensor, which RunCpu stores
 * at the operator's output index. An operator therefore has to come after those that produce its
 * operands. Output sizes come from the model's tensor shapes, and all weights and biases lie in
 * one array that operators address by offset.
 */
#include "CpuNet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace alphatest {
namespace {

using alpha::net::Activation;
using alpha::net::NetModel;
using alpha::net::NetOp;
using alpha::net::OpKind;

// Relu6 clamps at both ends, so -1 gives 0 and 7.5 gives 6. The return after the switch treats a
// value outside the listed ones like None.
double Apply(Activation a, double v) {
    switch (a) {
        case Activation::None: return v;
        case Activation::Relu: return std::max(v, 0.0);
        case Activation::Relu6: return std::min(std::max(v, 0.0), 6.0);
    }
    return v;
}

// The offset is where an operator's block starts and the index counts from there; the sum is
// formed in size_t, so it does not overflow int.
double Weight(const NetModel& m, int offset, size_t index) { return m.weights[static_cast<size_t>(offset) + index]; }

CpuTensor Evaluate(const NetModel& m, const NetOp& op, const std::vector<CpuTensor>& t) {
    const CpuTensor& in = t[static_cast<size_t>(op.input0)];
    const alpha::net::TensorShape& s = m.tensors[op.output];
    CpuTensor out(s.height, s.width, s.channels);
    switch (op.kind) {
        case OpKind::Conv2D:
        case OpKind::Depthwise: {
            const bool depthwise = op.kind == OpKind::Depthwise;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    for (int o = 0; o < out.channels; ++o) {
                        // The bias, one per output channel, goes in before the kernel loop, so the
                        // activation later acts on the biased sum.
                        double sum = Weight(m, op.biasOffset, static_cast<size_t>(o));
                        for (int ky = 0; ky < op.kernelH; ++ky)
                            for (int kx = 0; kx < op.kernelW; ++kx) {
                                // The padding shifts the kernel's first sample up and left. With
                                // stride 2 and padTop 1, output row 0 starts at input row -1 and
                                // output row 3 at row 5.
                                const int iy = y * op.strideH + ky - op.padTop;
                                const int ix = x * op.strideW + kx - op.padLeft;
                                // Samples outside the input count as zero. They have to be skipped
                                // before At, which does no range check: a column of -1 would read
                                // the end of the row above.
                                if (iy < 0 || ix < 0 || iy >= in.height || ix >= in.width) continue;
                                if (depthwise) {
                                    // Depthwise weights are ordered by kernel row, kernel column,
                                    // channel. Output channel o reads input channel o alone, so
                                    // the output may not have more channels than the input.
                                    sum += in.At(iy, ix, o) *
                                           Weight(m, op.weightOffset,
                                                  (static_cast<size_t>(ky) * op.kernelW + kx) * in.channels + o);
                                } else {
                                    // Here the output channel is the outermost index and the input
                                    // channel the innermost. For a 3 x 3 kernel with 4 input
                                    // channels, o = 1, ky = 2, kx = 0, i = 3 gives ((1 * 3 + 2) *
                                    // 3 + 0) * 4 + 3 = 63.
                                    for (int i = 0; i < in.channels; ++i) {
                                        sum += in.At(iy, ix, i) *
                                               Weight(m, op.weightOffset,
                                                      ((static_cast<size_t>(o) * op.kernelH + ky) * op.kernelW + kx) *
                                                              in.channels + i);
                                    }
                                }
                            }
                        out.At(y, x, o) = Apply(op.activation, sum);
                    }
            break;
        }
        case OpKind::TransposeConvBias:
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    for (int o = 0; o < out.channels; ++o) {
                        // Gathers instead of scattering: each output pixel takes one input pixel
                        // and one kernel cell, which is the whole sum only when the kernel is as
                        // large as the stride and the stamps do not overlap. With stride 2, output
                        // row 5 reads input row 2 and kernel row 1.
                        const int iy = y / op.strideH, ky = y % op.strideH;
                        const int ix = x / op.strideW, kx = x % op.strideW;
                        double sum = Weight(m, op.biasOffset, static_cast<size_t>(o));
                        for (int i = 0; i < in.channels; ++i) {
                            sum += in.At(iy, ix, i) *
                                   Weight(m, op.weightOffset,
                                          ((static_cast<size_t>(o) * op.kernelH + ky) * op.kernelW + kx) * in.channels + i);
                        }
                        // Stored without Apply: the operator's activation field is not consulted
                        // for this kind.
                        out.At(y, x, o) = sum;
                    }
            break;
        case OpKind::Add:
        case OpKind::Mul: {
            const CpuTensor& b = t[static_cast<size_t>(op.input1)];
            // A 1 x 1 second operand beside a larger first one supplies one value per channel for
            // the whole map. Only the second operand is spread this way; otherwise both must have
            // the output's size.
            const bool gate = b.height == 1 && b.width == 1 && (in.height != 1 || in.width != 1);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    for (int c = 0; c < out.channels; ++c) {
                        const double other = gate ? b.At(0, 0, c) : b.At(y, x, c);
                        const double v = op.kind == OpKind::Add ? in.At(y, x, c) + other : in.At(y, x, c) * other;
                        out.At(y, x, c) = Apply(op.activation, v);
                    }
            break;
        }
        case OpKind::GlobalMean:
            for (int c = 0; c < out.channels; ++c) {
                double sum = 0.0;
                for (int y = 0; y < in.height; ++y)
                    for (int x = 0; x < in.width; ++x) sum += in.At(y, x, c);
                // The cast makes the pixel count a double before the multiplication. Only position
                // (0, 0) is written, so the output is expected to be 1 x 1.
                out.At(0, 0, c) = sum / (static_cast<double>(in.height) * in.width);
            }
            break;
        case OpKind::ResizeBilinear: {
            // Half-pixel centres: source = (destination + 0.5) * scale - 0.5, clamped at the edges.
            auto axis = [](int dst, int inSize, int outSize, int* i0, int* i1, double* f) {
                // Going from 2 to 4 samples, destination 0 gives -0.25, raised to 0; destination 1
                // gives 0.25, a blend of samples 0 and 1; destination 3 gives 1.25, where both
                // indices end at 1 and the fraction no longer matters.
                const double src = std::max((dst + 0.5) * inSize / outSize - 0.5, 0.0);
                *i0 = std::min(static_cast<int>(std::floor(src)), inSize - 1);
                *i1 = std::min(*i0 + 1, inSize - 1);
                *f = src - *i0;
            };
            for (int y = 0; y < out.height; ++y) {
                int y0, y1;
                double fy;
                axis(y, in.height, out.height, &y0, &y1, &fy);
                for (int x = 0; x < out.width; ++x) {
                    int x0, x1;
                    double fx;
                    axis(x, in.width, out.width, &x0, &x1, &fx);
                    for (int c = 0; c < out.channels; ++c) {
                        const double top = in.At(y0, x0, c) * (1 - fx) + in.At(y0, x1, c) * fx;
                        const double bottom = in.At(y1, x0, c) * (1 - fx) + in.At(y1, x1, c) * fx;
                        out.At(y, x, c) = top * (1 - fy) + bottom * fy;
                    }
                }
            }
            break;
        }
        case OpKind::HardSwish:
        case OpKind::Relu:
        case OpKind::Logistic:
            // These work value by value on the flat arrays, so input and output must hold equally
            // many values.
            for (size_t i = 0; i < out.values.size(); ++i) {
                const double v = in.values[i];
                if (op.kind == OpKind::HardSwish) {
                    // Zero up to -3 and v itself from 3 on; in between, v = -1 gives -1 * 2 / 6,
                    // about -0.33.
                    out.values[i] = v * std::min(std::max(v + 3.0, 0.0), 6.0) / 6.0;
                } else if (op.kind == OpKind::Relu) {
                    out.values[i] = std::max(v, 0.0);
                } else {
                    out.values[i] = 1.0 / (1.0 + std::exp(-v));
                }
            }
            break;
    }
    return out;
}

}  // namespace

std::vector<CpuTensor> RunCpu(const NetModel& model, const CpuTensor& input) {
    std::vector<CpuTensor> tensors(static_cast<size_t>(model.tensorCount));
    const alpha::net::TensorShape& s = model.tensors[model.input];
    // Checked before anything runs, since a smaller input would be read past its end by the
    // unchecked At.
    if (input.height != s.height || input.width != s.width || input.channels != s.channels) {
        throw std::invalid_argument("input does not match the model's input shape");
    }
    tensors[static_cast<size_t>(model.input)] = input;
    for (int i = 0; i < model.opCount; ++i) {
        const NetOp& op = model.ops[i];
        // The table has its full size from the start, so the operand references inside Evaluate
        // stay valid, and the slot is overwritten only after Evaluate has returned.
        tensors[static_cast<size_t>(op.output)] = Evaluate(model, op, tensors);
    }
    return tensors;
}

}  // namespace alphatest
