/*
 * Builds small random graphs for the network tests and measures how far the GPU's stored results
 * lie from CPU values for the same graph. TestGraph's methods append tensors, operators and
 * weights to shared lists, and each returns the new tensor's index for the next call to take as
 * input; Model then hands out a view of those lists. RandomPicture makes the input, which goes to
 * the GPU through UploadPicture and to the CPU through TestPicture::Tensor. After a run,
 * CompareStorages reads the stored textures back and keeps the worst error, and ReadOutput fetches
 * the mask alone. These readbacks need a current GL context and leave their texture target
 * unbound.
 */
#include "NetTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>


namespace alphatest {

using alpha::net::Activation;
using alpha::net::NetModel;
using alpha::net::NetOp;
using alpha::net::OpKind;
using alpha::net::Storage;
using alpha::net::StorageKind;
using alpha::net::TensorShape;

int TestGraph::Tensor(int h, int w, int c) {
    tensors.push_back({h, w, c});
    return static_cast<int>(tensors.size()) - 1;
}

// Binary and Unary pass a reference into tensors itself. The three sizes are copied as arguments
// before Tensor grows the vector, so out must not be read after that call.
int TestGraph::Add(NetOp op, const TensorShape& out) {
    op.output = Tensor(out.height, out.width, out.channels);
    ops.push_back(op);
    return op.output;
}

// Shared by all operators with weights. The random numbers are drawn in call order, so the same
// seed and the same sequence of calls give the same weights.
int TestGraph::Windowed(OpKind kind, int in, int outChannels, int kernel, int stride, Activation a) {
    const TensorShape s = tensors[static_cast<size_t>(in)];
    NetOp op;
    op.kind = kind;
    op.input0 = in;
    op.kernelH = op.kernelW = kernel;
    op.strideH = op.strideW = stride;
    op.activation = a;
    // "same" padding, as the file's converter works it out.
    auto pad = [&](int size) {
        // An odd total puts the smaller half at the top or left: size 10, kernel 3, stride 2 gives
        // out 5 and a total of 1, so 0 here; size 13 gives out 7, a total of 2, so 1.
        const int out = (size + stride - 1) / stride;
        return std::max((out - 1) * stride + kernel - size, 0) / 2;
    };
    op.padTop = pad(s.height);
    op.padLeft = pad(s.width);
    const int fanIn = kernel * kernel * (kind == OpKind::Depthwise ? 1 : s.channels);
    std::uniform_real_distribution<float> w(-1.0f, 1.0f);
    // Dividing by the root of the number of products in a sum keeps results near 1 whatever the
    // kernel and depth, which an absolute tolerance relies on. A 3x3 conv of 16 channels has fanIn
    // 144 and weights within 0.125 of zero.
    const float scale = 1.5f / std::sqrt(static_cast<float>(fanIn));
    const size_t count = kind == OpKind::Depthwise ? static_cast<size_t>(kernel) * kernel * s.channels
                                                   : static_cast<size_t>(outChannels) * kernel * kernel * s.channels;
    // Offsets rather than pointers, since weights may move as it grows. The biases, one for each
    // output channel, follow directly after the operator's weights.
    op.weightOffset = static_cast<int>(weights.size());
    for (size_t i = 0; i < count; ++i) weights.push_back(w(rng) * scale);
    op.biasOffset = static_cast<int>(weights.size());
    for (int i = 0; i < outChannels; ++i) weights.push_back(w(rng) * 0.5f);
    const int outH = (s.height + stride - 1) / stride, outW = (s.width + stride - 1) / stride;
    return Add(op, {outH, outW, outChannels});
}

int TestGraph::Conv(int in, int outChannels, int kernel, int stride, Activation a) {
    return Windowed(OpKind::Conv2D, in, outChannels, kernel, stride, a);
}

int TestGraph::Depthwise(int in, int kernel, int stride, Activation a) {
    return Windowed(OpKind::Depthwise, in, tensors[static_cast<size_t>(in)].channels, kernel, stride, a);
}

// Lets Windowed draw the 2x2 weights and biases, then rewrites the operator and its output shape,
// so a 5 x 6 input gives 10 x 12. The input shape is a copy because Windowed grows tensors.
int TestGraph::TransposeConv(int in, int outChannels) {
    const TensorShape s = tensors[static_cast<size_t>(in)];
    const int t = Windowed(OpKind::Conv2D, in, outChannels, 2, 1, Activation::None);
    NetOp& op = ops.back();
    op.kind = OpKind::TransposeConvBias;
    op.strideH = op.strideW = 2;
    op.padTop = op.padLeft = 0;
    tensors[static_cast<size_t>(t)] = {s.height * 2, s.width * 2, outChannels};
    return t;
}

// The result takes the shape of a, so a 1 x 1 gate has to be b, with the map first.
int TestGraph::Binary(OpKind kind, int a, int b) {
    NetOp op;
    op.kind = kind;
    op.input0 = a;
    op.input1 = b;
    return Add(op, tensors[static_cast<size_t>(a)]);
}

int TestGraph::Unary(OpKind kind, int in) {
    NetOp op;
    op.kind = kind;
    op.input0 = in;
    return Add(op, tensors[static_cast<size_t>(in)]);
}

int TestGraph::Mean(int in) {
    NetOp op;
    op.kind = OpKind::GlobalMean;
    op.input0 = in;
    return Add(op, {1, 1, tensors[static_cast<size_t>(in)].channels});
}

int TestGraph::Resize(int in, int h, int w) {
    NetOp op;
    op.kind = OpKind::ResizeBilinear;
    op.input0 = in;
    return Add(op, {h, w, tensors[static_cast<size_t>(in)].channels});
}

// The model points into this graph's vectors: the graph must outlive it, and adding an operator
// afterwards may leave the pointers dangling.
NetModel TestGraph::Model(int output) const {
    NetModel m;
    m.name = "test";
    m.tensors = tensors.data();
    m.tensorCount = static_cast<int>(tensors.size());
    m.ops = ops.data();
    m.opCount = static_cast<int>(ops.size());
    m.weights = weights.data();
    m.weightCount = static_cast<int>(weights.size());
    m.input = input;
    m.output = output;
    return m;
}

TestPicture RandomPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    TestPicture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = i % 4 == 3 ? 1.0f : u(rng);
    return p;
}

CpuTensor TestPicture::Tensor() const {
    CpuTensor t(height, width, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The picture holds its bottom row first and the tensor its top row first: with height
            // 7, tensor row 0 reads picture row 6.
            const float* px = &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            // Undoes the premultiplication; the threshold avoids dividing by a zero alpha and
            // gives black there.
            for (int c = 0; c < 3; ++c) t.At(y, x, c) = px[3] > 1e-4f ? std::min(px[c] / px[3], 1.0f) : 0.0;
        }
    return t;
}

// The caller owns the texture and deletes it.
GLuint UploadPicture(const TestPicture& p, GLenum internalFormat) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), p.width, p.height, 0, GL_RGBA, GL_FLOAT,
                 p.rgba.data());
    // Nearest on the texture itself: the network must bring its own bilinear sampler.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

namespace {

// The whole array comes back in one call, layer after layer, so the buffer must cover the full
// texture size, borders and gaps between tiles included.
std::vector<float> ReadArray(GLuint texture, const Storage& s) {
    const size_t w = static_cast<size_t>(s.TextureWidth()), h = static_cast<size_t>(s.TextureHeight());
    std::vector<float> data(w * h * static_cast<size_t>(s.ArrayLayers()) * 4);
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    return data;
}

std::vector<float> Read2D(GLuint texture, int w, int h) {
    std::vector<float> data(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return data;
}

}  // namespace

Agreement CompareStorages(const alpha::net::NetRunner& runner, const std::vector<CpuTensor>& cpu) {
    Agreement result;
    const auto& plan = runner.Plan();
    for (size_t i = 0; i < plan.storages.size(); ++i) {
        const Storage& s = plan.storages[i];
        if (s.tensor < 0) continue;
        const CpuTensor& ref = cpu[static_cast<size_t>(s.tensor)];
        const GLuint texture = runner.StorageTexture(static_cast<int>(i));
        auto check = [&](double got, int y, int x, int c) {
            const double want = ref.At(y, x, c);
            // Relative above 1 and absolute below: 40.0004 for 40 counts as 1e-5, 0.0101 for 0.01
            // as 1e-4.
            const double e = std::abs(got - want) / std::max(1.0, std::abs(want));
            // Written as a negation so that a NaN, which fails every comparison, is recorded as an
            // error instead of slipping through.
            if (!(e <= result.maxError)) {
                result.maxError = std::isfinite(e) ? e : 1e30;
                std::ostringstream w;
                w << "tensor " << s.tensor << " at row " << y << " column " << x << " channel " << c << ": " << got
                  << " instead of " << want;
                result.worst = w.str();
            }
        };
        if (s.kind == StorageKind::Map) {
            const int b = alpha::net::kPad;
            const std::vector<float> d = ReadArray(texture, s);
            // A map in tiles: layer l in tile l / tileLayers, array layer l % tileLayers; the
            // room before and between tiles must stay zero too.
            const int tw = s.width + 2 * b, th = s.height + 2 * b, rowWidth = s.TextureWidth();
            const size_t rows = static_cast<size_t>(s.TextureHeight());
            std::vector<bool> inTile(static_cast<size_t>(rowWidth), false);
            for (int t = 0; t < s.tiles; ++t)
                for (int x = 0; x < tw; ++x) inTile[static_cast<size_t>(s.TileX(t) + x)] = true;
            for (size_t i = 0; i < d.size(); ++i) {
                // The last remainder drops the array layer: with rows of 20 texels and 10 rows,
                // texel 215 is column 15, row 0 of layer 1.
                const size_t texel = i / 4, x = texel % static_cast<size_t>(rowWidth), y = texel / static_cast<size_t>(rowWidth) % rows;
                if (!inTile[x] || y >= static_cast<size_t>(th)) result.bordersZero = result.bordersZero && d[i] == 0.0f;
            }
            for (int l = 0; l < s.layers; ++l)
                for (int ty = 0; ty < th; ++ty)
                    for (int tx = 0; tx < tw; ++tx) {
                        const int arrayLayer = s.ArrayLayerOf(l);
                        const int x0 = s.TileX(s.TileOf(l));
                        const float* px = &d[((static_cast<size_t>(arrayLayer) * rows + ty) * rowWidth + x0 + tx) * 4];
                        // Map rows run in the tensor's order, without the flip the output needs;
                        // negative or too large positions are border.
                        const int y = ty - b, x = tx - b;
                        if (y < 0 || x < 0 || y >= s.height || x >= s.width) {
                            result.bordersZero = result.bordersZero && px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0;
                            continue;
                        }
                        // The last layer may be part full: with 10 channels, layer 2 checks
                        // channels 8 and 9 and ignores the other two components.
                        for (int c = 0; c < 4 && l * 4 + c < s.channels; ++c) check(px[c], y, x, l * 4 + c);
                    }
        } else if (s.kind == StorageKind::Gate) {
            // Four channels share a texel, so the flat buffer is already in channel order: channel
            // 9 is the second component of texel 2.
            const std::vector<float> d = Read2D(texture, s.width, 1);
            for (int c = 0; c < s.channels; ++c) check(d[static_cast<size_t>(c)], 0, 0, c);
        } else if (s.kind == StorageKind::Output) {
            const std::vector<float> d = Read2D(texture, s.width, s.height);
            for (int ty = 0; ty < s.height; ++ty)
                for (int x = 0; x < s.width; ++x)
                    for (int c = 0; c < s.channels; ++c) {
                        // The output texture has its bottom row first, so with height 10 its row 0
                        // is compared with tensor row 9.
                        check(d[(static_cast<size_t>(ty) * s.width + x) * 4 + static_cast<size_t>(c)], s.height - 1 - ty, x, c);
                    }
        }
    }
    return result;
}

// Returns the first channel alone, top row first like the CPU tensors, so both can be compared
// index by index.
std::vector<float> ReadOutput(const alpha::net::NetRunner& runner) {
    const Storage& s = runner.Plan().storages[static_cast<size_t>(runner.Plan().outputStorage)];
    const std::vector<float> d = Read2D(runner.StorageTexture(runner.Plan().outputStorage), s.width, s.height);
    std::vector<float> out(static_cast<size_t>(s.width) * s.height);
    for (int ty = 0; ty < s.height; ++ty)
        for (int x = 0; x < s.width; ++x)
            out[static_cast<size_t>(s.height - 1 - ty) * s.width + x] = d[(static_cast<size_t>(ty) * s.width + x) * 4];
    return out;
}

// Stops at the first reported failure, so the caller can print Failure(). The bound keeps a runner
// that never becomes ready from hanging the test: 5 programs allow 18 calls.
bool PrepareFully(alpha::net::NetRunner& runner) {
    // Each call does at least one step; three per program is more than any driver needs.
    for (int i = 0; i < 3 * runner.ProgramCount() + 3; ++i) {
        if (runner.Prepare()) return true;
        if (!runner.Failure().empty()) return false;
    }
    return runner.IsReady();
}

}  // namespace alphatest
