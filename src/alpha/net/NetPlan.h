// How the network's graph runs as fragment passes, worked out once per model without GL: which
// tensors are stored, which operators fold into the convolution before them (activations, the
// per-channel gate, the residual add, the bilinear resize, the adds and gates of a 1x1
// convolution's input, a depthwise convolution whose only reader is a 1x1 convolution of one
// draw, the taps of a transposed convolution into the pass that makes its input, and a 1x1
// convolution into the pass before it when both fit one draw), and the GLSL text of every program.
// Storage: a map is a GL_TEXTURE_2D_ARRAY of RGBA32F layers (4 channels each) with a border of kPad
// zero texels, so "same" padding reads zeros without a test per tap; row 0 is the top of the picture.
// A map of more layers than one draw writes lies in tiles side by side (Storage::tiles).
// A squeeze-excite gate is a row of RGBA32F texels, one per layer, all drawn at once. The model's output is a plain 2D
// texture the way up the picture is, the probability in red.
#pragma once

#include <string>
#include <vector>

#include "alpha/net/NetModel.h"

namespace alpha::net {

constexpr int kPad = 2;
// Colour attachments one draw writes: the least every OpenGL 4.1 driver offers.
constexpr int kLayersPerDraw = 8;
// llvmpipe shades a framebuffer in bins of this many texels square, one thread each: maps are laid
// out against the bins' edges (Storage::TileX), so that a small one keeps two threads busy.
constexpr int kBin = 64;
// A squeeze-excite's mean is summed in blocks of this many texels square first, when the map is larger.
constexpr int kSumBlock = 16;

enum class PostOp : std::uint8_t { None, Relu, Relu6, HardSwish, Logistic };

// One part of a folded input: a stored tensor, times a per-channel gate, sampled bilinearly (half-pixel
// centres) at the size of the tensor it stands for when `resample`.
struct Term {
    int storage = -1;
    int gate = -1;  // a gate storage, or -1
    bool resample = false;
};

// The sum of one or two terms, at `width` x `height`.
struct InputExpr {
    Term terms[2];
    int count = 0;
    int width = 0, height = 0, channels = 0;
};

// Taps: per texel of a transposed convolution's input, its output at each of the kernel's taps
// (a plain 2D texture, one channel per tap), worked out by the pass that makes that input.
enum class StorageKind : std::uint8_t { Map, Sums, Gate, Output, Taps };

struct Storage {
    StorageKind kind = StorageKind::Map;
    int width = 0, height = 0, channels = 0, layers = 0;
    int tensor = -1;  // the graph's tensor it holds (-1 for block sums)
    // A map can lie in tiles side by side, each with its own border: layer l in tile l / tileLayers
    // at array layer l % tileLayers, so that all the draws that write it share one framebuffer, one
    // tile each.
    int tiles = 1;
    int tileLayers = kLayersPerDraw;
    int ArrayLayers() const { return tiles > 1 ? tileLayers : layers; }
    int TileOf(int layer) const { return tiles > 1 ? layer / tileLayers : 0; }
    int ArrayLayerOf(int layer) const { return tiles > 1 ? layer % tileLayers : layer; }
    // From one tile to the next in a group, tiles per group, where tile t starts. A group no wider
    // than two of llvmpipe's bins is placed with its middle on the edge between two, so that two
    // threads shade it; groups follow each other two bins apart.
    int TileStride() const { return width + 2 * Border(); }
    int Border() const { return kind == StorageKind::Map ? kPad : 0; }
    int TilesPerGroup() const {
        const int fit = kBin / TileStride() > 1 ? kBin / TileStride() : 1;
        const int half = (tiles + 1) / 2;
        return fit < half ? fit : half;
    }
    int GroupWidth() const { return TilesPerGroup() * TileStride(); }
    bool Straddles() const {
        return (kind == StorageKind::Map || kind == StorageKind::Sums) && GroupWidth() <= 2 * kBin;
    }
    int GroupStride() const { return Straddles() ? 2 * kBin : (GroupWidth() + kBin - 1) / kBin * kBin; }
    int TileX(int tile) const {
        const int lead = Straddles() ? kBin - GroupWidth() / 2 : 0;
        return lead + tile / TilesPerGroup() * GroupStride() + tile % TilesPerGroup() * TileStride();
    }
    // Read through bilinear samples (a resize, sums of 2 x 2 texels): the texture's size is then a
    // power of two, so that a sample at a quarter or half texel has exact coordinates and weights.
    bool filtered = false;
    int TextureWidth() const { return Fit(TileX(tiles - 1) + TileStride()); }
    int TextureHeight() const { return Fit(height + 2 * Border()); }
    int Fit(int n) const { return filtered ? PowerOfTwo(n) : n; }
    static int PowerOfTwo(int n) {
        int p = 1;
        while (p < n) p *= 2;
        return p;
    }
};

enum class PassKind : std::uint8_t { Conv, Sums, Gate };

struct FcLayer {
    int inChannels = 0, outChannels = 0;
    int weightOffset = -1, biasOffset = -1;
    PostOp post = PostOp::None;
};

struct PlanPass {
    PassKind kind = PassKind::Conv;
    int op = -1;           // Conv: the convolution's operator
    bool picture = false;  // Conv: reads the picture (the model's input) instead of a stored tensor
    InputExpr input;       // Conv, Sums and Gate
    PostOp post = PostOp::None;
    int outGate = -1;   // Conv: gate storage multiplied after the activation
    int residual = -1;  // Conv: map storage added last
    // Conv, a 1x1 one: its input is this depthwise operator (then depthwisePost) applied to `input`,
    // worked out in the same fragment, so the depthwise output is never stored.
    int depthwise = -1;
    PostOp depthwisePost = PostOp::None;
    // Conv: the transposed convolution (of one output channel) that reads this pass's output alone;
    // the pass writes that convolution's taps (StorageKind::Taps) instead of its own output.
    int taps = -1;
    // Conv of one draw: a 1x1 convolution that reads only this pass's output, worked out from it in
    // the same fragment (then followerPost) into the map followerOutput, on the colour attachments
    // after this pass's own.
    int follower = -1;
    PostOp followerPost = PostOp::None;
    int followerOutput = -1;
    int output = -1;    // storage written
    // Gate: the mean of `input` over meanCount texels, read from block sums when `sums` is set (a
    // small map is summed in the pass itself), or with meanCount 1 the gate storage `sums` of an
    // earlier gate pass; then its layers (a 1x1 conv each).
    int sums = -1;
    int meanCount = 0;
    std::vector<FcLayer> fc;
};

// The storage a program binds to one sampler; kPicture for the host's picture, kWeights for the
// program's own weights (ProgramSpec::weights).
struct Binding {
    static constexpr int kPicture = -1;
    static constexpr int kWeights = -2;
    std::string sampler;
    int storage = kPicture;
};

struct ProgramSpec {
    int pass = -1;
    int firstLayer = 0, layerCount = 0;  // the output layers it writes, one colour attachment each
    std::vector<Binding> bindings;        // on units 0, 1, ...
    std::string fragment;
    std::vector<float> weights;  // RGBA32F texels of a 1-row texture, for programs that bind kWeights
};

class NetPlan {
public:
    // False with a reason when the graph holds something the passes do not cover.
    bool Build(const NetModel& model, std::string* error);

    const NetModel* model = nullptr;
    std::vector<Storage> storages;
    std::vector<PlanPass> passes;
    std::vector<ProgramSpec> programs;
    std::vector<int> tensorStorage;  // per tensor: its storage, or -1 when folded away
    int outputStorage = -1;
};

}  // namespace alpha::net
