/*
 * Turns the bytes of a TensorFlow Lite file into a ReadModel: picture tensors numbered densely,
 * operators in file order and their weights in one float array. ReadTflite walks the FlatBuffer
 * with Bytes, Table and VectorAt, gathering operator codes, buffers, tensors and operators of the
 * first subgraph into raw records. Converter then checks and translates the operators one by one,
 * sharing its constants, its tensor numbering and the growing model between them. A DEQUANTIZE
 * must therefore come before the operator that uses its result. Damaged or unsupported input that
 * the checks find ends in a std::runtime_error, with no partial model returned.
 */
#include "alpha/net/gen/TfliteReader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

namespace alpha::net::gen {
namespace {

// Being noreturn, it lets callers such as FusedActivation end a branch without a value, and
// HalfToFloat leave its result unset there.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Little-endian reads, each checked against the file's end.
class Bytes {
public:
    // Keeps a reference, not a copy: the vector must outlive this object and the tables that point
    // to it.
    explicit Bytes(const std::vector<std::uint8_t>& data) : file(data) {}

    void Need(std::size_t pos, std::size_t count, const char* what) const {
        // Subtracting only once pos is known to be within the file avoids a sum that could wrap.
        // With 100 bytes and pos 98, a count of 4 fails because only 2 remain.
        if (pos > file.size() || count > file.size() - pos) {
            Fail(std::string("truncated or corrupted file: ") + what + " at byte " + std::to_string(pos) +
                 " runs past the end (" + std::to_string(file.size()) + " bytes)");
        }
    }
    std::uint32_t U32(std::size_t pos, const char* what) const {
        Need(pos, 4, what);
        return static_cast<std::uint32_t>(file[pos]) | static_cast<std::uint32_t>(file[pos + 1]) << 8 |
               static_cast<std::uint32_t>(file[pos + 2]) << 16 | static_cast<std::uint32_t>(file[pos + 3]) << 24;
    }
    // The signed reading matters for a table's vtable distance, which may be negative.
    std::int32_t I32(std::size_t pos, const char* what) const { return static_cast<std::int32_t>(U32(pos, what)); }
    std::uint16_t U16(std::size_t pos, const char* what) const {
        Need(pos, 2, what);
        return static_cast<std::uint16_t>(file[pos] | file[pos + 1] << 8);
    }
    std::uint8_t U8(std::size_t pos, const char* what) const {
        Need(pos, 1, what);
        return file[pos];
    }
    // Unchecked, unlike the reads above: callers bound the range first through VectorAt. For an
    // omitted vector they ask for position 0 with length 0.
    const std::uint8_t* At(std::size_t pos) const { return file.data() + pos; }
    std::size_t Size() const { return file.size(); }

private:
    const std::vector<std::uint8_t>& file;
};

// A FlatBuffer table: its position and its vtable's field offsets.
class Table {
public:
    Table(const Bytes& bytes, std::size_t position, const char* what) : b(&bytes), pos(position), name(what) {
        // A table starts with the signed distance back to its vtable: at position 40 a stored 12
        // puts the vtable at 28, and a stored -20 puts it at 60. Working in 64 signed bits lets a
        // result before the file's start show up as negative.
        const std::int64_t vtable = static_cast<std::int64_t>(pos) - b->I32(pos, what);
        if (vtable < 0 || static_cast<std::size_t>(vtable) >= b->Size()) {
            Fail(std::string("corrupted file: the vtable of ") + what + " lies outside the file");
        }
        vt = static_cast<std::size_t>(vtable);
        vtSize = b->U16(vt, what);
        // The vtable opens with two 16-bit sizes, its own and the table's, hence at least 4 bytes;
        // the entries after them take 2 bytes each.
        if (vtSize < 4 || vtSize % 2 != 0) Fail(std::string("corrupted file: bad vtable size in ") + what);
        b->Need(vt, vtSize, what);
        const std::uint16_t tableSize = b->U16(vt + 2, what);
        // With the whole table known to be inside the file, Field has only to compare a field with
        // objectSize.
        b->Need(pos, tableSize, what);
        objectSize = tableSize;
    }

    // Position of field `index`, or nothing when the table omits it (its default applies).
    std::optional<std::size_t> Field(int index, std::size_t width) const {
        // Field 3 has its entry at byte 10 of the vtable, so the vtable must be at least 12 bytes
        // long. A shorter one was written without that field, which counts as omitted and not as
        // damage.
        const std::size_t slot = 4 + 2 * static_cast<std::size_t>(index);
        if (slot + 2 > vtSize) return std::nullopt;
        const std::uint16_t off = b->U16(vt + slot, name);
        if (off == 0) return std::nullopt;
        if (off + width > objectSize) Fail(std::string("corrupted file: a field of ") + name + " lies outside it");
        return pos + off;
    }
    // Widths 1 and 2 are sign-extended and any other width is read as 4 bytes. The fallback is the
    // schema's default, which writers usually leave out of the file.
    std::int64_t Int(int index, int width, std::int64_t fallback) const {
        const auto at = Field(index, static_cast<std::size_t>(width));
        if (!at) return fallback;
        if (width == 1) return static_cast<std::int8_t>(b->U8(*at, name));
        if (width == 2) return static_cast<std::int16_t>(b->U16(*at, name));
        return b->I32(*at, name);
    }
    // The unsigned counterpart for indices and version numbers: width 1 reads a byte, any other
    // width 4 bytes.
    std::int64_t UInt(int index, int width, std::int64_t fallback) const {
        const auto at = Field(index, static_cast<std::size_t>(width));
        if (!at) return fallback;
        if (width == 1) return b->U8(*at, name);
        return b->U32(*at, name);
    }
    // The target of an offset field (table, vector or string), or nothing when omitted.
    std::optional<std::size_t> Ref(int index) const {
        const auto at = Field(index, 4);
        if (!at) return std::nullopt;
        // Offsets count from the field that holds them: a field at 60 holding 20 points to 80.
        // Four bytes must be readable there because a vector or string starts with its length and
        // a table with its vtable distance.
        const std::size_t target = *at + b->U32(*at, name);
        b->Need(target, 4, name);
        return target;
    }
    std::optional<Table> Sub(int index, const char* what) const {
        const auto at = Ref(index);
        if (!at) return std::nullopt;
        return Table(*b, *at, what);
    }

private:
    // A pointer and not a reference, so that a Table can be assigned; RawOp::options needs that.
    const Bytes* b;
    std::size_t pos;
    // Not copied: the text passed in has to outlive the table, as string literals do.
    const char* name;
    std::size_t vt = 0;
    std::uint16_t vtSize = 0;
    std::size_t objectSize = 0;
};

// A vector's length and first element, its elements checked to fit.
struct Vec {
    std::size_t first = 0;
    std::size_t length = 0;
};

// An omitted vector gives an empty one. The U32 read proves that the 4 length bytes are in the
// file, so the subtraction cannot wrap, and dividing avoids a product that could. With 400 bytes
// left and 4-byte elements, at most 100 are accepted.
Vec VectorAt(const Bytes& b, std::optional<std::size_t> at, std::size_t elementSize, const char* what) {
    if (!at) return {};
    Vec v;
    v.length = b.U32(*at, what);
    v.first = *at + 4;
    if (elementSize != 0 && v.length > (b.Size() - v.first) / elementSize) {
        Fail(std::string("truncated or corrupted file: the vector ") + what + " runs past the end");
    }
    return v;
}

// An omitted vector becomes an empty list, so a tensor stored without a shape has no dimensions.
std::vector<int> IntVector(const Bytes& b, std::optional<std::size_t> at, const char* what) {
    const Vec v = VectorAt(b, at, 4, what);
    std::vector<int> out(v.length);
    for (std::size_t i = 0; i < v.length; ++i) out[i] = b.I32(v.first + 4 * i, what);
    return out;
}

// Each slot holds an offset counted from the slot itself, not from the vector's start. The caller
// keeps i below v.length; the Table constructor checks where the offset leads.
Table TableElement(const Bytes& b, const Vec& v, std::size_t i, const char* what) {
    const std::size_t slot = v.first + 4 * i;
    return Table(b, slot + b.U32(slot, what), what);
}

// Takes the length from the file and does not look for a terminating zero; an omitted string comes
// back empty.
std::string StringAt(const Bytes& b, std::optional<std::size_t> at, const char* what) {
    const Vec v = VectorAt(b, at, 1, what);
    return std::string(reinterpret_cast<const char*>(b.At(v.first)), v.length);
}

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits. A float can hold each finite half
// exactly, so the final cast loses nothing.
float HalfToFloat(std::uint16_t h) {
    const int sign = h >> 15;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    double value;
    if (exponent == 0) {
        // Subnormals have no implicit leading bit and count in steps of 2^-24; a mantissa of 0
        // gives zero.
        value = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        Fail("the model holds an infinite or NaN float16 weight");
    } else {
        // Adding 1024 restores the implicit leading bit, and 25 is the exponent bias of 15 plus
        // the 10 mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0: 1024 * 2^-10 =
        // 1.
        value = std::ldexp(mantissa + 1024, exponent - 25);
    }
    return static_cast<float>(sign ? -value : value);
}

// The operators of schema version 3 that the network uses, by their builtin codes.
enum Builtin : int {
    kAdd = 0, kAveragePool = 1, kConv = 3, kDepthwise = 4, kDequantize = 6, kLogistic = 14, kMul = 18,
    kRelu = 19, kResizeBilinear = 23, kCustom = 32, kMean = 40, kHardSwish = 117,
};
enum TensorType : int { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

// A tensor as the file describes it. Buffer 0, or a buffer without bytes, means that it has no
// data of its own; Constant and Activ tell weights from pictures by that.
struct RawTensor {
    std::vector<int> shape;
    int type = 0;
    std::uint32_t buffer = 0;
    std::string name;
};

// An operator as stored, its inputs and outputs being file tensor indices. A negative input stands
// for an omitted one, and options still reads from the file's bytes, which must therefore stay
// alive until conversion ends.
struct RawOp {
    int builtin = 0;
    std::string custom;
    std::vector<int> inputs, outputs;
    std::optional<Table> options;
};

// Code 2 lies between the accepted ones and is refused like the rest, because Activation has no
// counterpart for it.
Activation FusedActivation(std::int64_t code, const std::string& op) {
    switch (code) {
        case 0: return Activation::None;
        case 1: return Activation::Relu;
        case 3: return Activation::Relu6;
        default: Fail(op + ": unsupported fused activation " + std::to_string(code));
    }
}

// Works with two numberings: the file's tensor indices, which key constants and activations, and
// the dense indices into model.tensors that the resulting operators carry.
class Converter {
public:
    Converter(const Bytes& bytes, std::vector<RawTensor> t, std::vector<std::vector<std::uint8_t>> buf)
        : b(bytes), raw(std::move(t)), buffers(std::move(buf)) {}

    // Good for one call per object, since the model is moved out at the end. The input is
    // registered before the operators and so gets dense index 0.
    ReadModel Convert(const std::vector<RawOp>& ops, const std::vector<int>& inputs, const std::vector<int>& outputs) {
        if (inputs.size() != 1 || outputs.size() != 1) Fail("the model must have one input and one output");
        model.input = Activ(inputs[0]);
        for (std::size_t i = 0; i < ops.size(); ++i) ConvertOp(ops[i], i);
        model.output = Activ(outputs[0]);
        return std::move(model);
    }

private:
    const RawTensor& Raw(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= raw.size()) Fail("an operator names a tensor that does not exist");
        return raw[static_cast<std::size_t>(index)];
    }

    // The constant's values as float: its own data, or what a DEQUANTIZE made of it.
    const std::vector<float>* Constant(int index) {
        // Looked up before the tensor's own buffer, because the output of a DEQUANTIZE has values
        // here and none in the file. The returned pointer survives later insertions, as std::map
        // does not move its elements.
        auto found = constants.find(index);
        if (found != constants.end()) return &found->second;
        const RawTensor& t = Raw(index);
        // No data is not an error here: the null result lets each caller say what it was missing.
        if (t.buffer == 0 || t.buffer >= buffers.size() || buffers[t.buffer].empty()) return nullptr;
        const auto& data = buffers[t.buffer];
        // Bounded before multiplying, so a damaged shape cannot wrap the count around.
        std::size_t count = 1;
        // The running count is at most 2^26 and a dimension at most 2^20, so a product stays
        // within 2^46. An empty shape leaves the count at 1, a scalar.
        for (int d : t.shape) {
            if (d < 0 || d > (1 << 20)) Fail("tensor " + t.name + " has a dimension out of range");
            count *= static_cast<std::size_t>(d);
            if (count > (std::size_t{1} << 26)) Fail("tensor " + t.name + " is too large for a constant");
        }
        std::vector<float> values(count);
        const std::size_t width = t.type == kFloat16 ? 2 : 4;
        if (t.type != kFloat16 && t.type != kFloat32 && t.type != kInt32) Fail("tensor " + t.name + " has an unsupported type");
        // Exact equality keeps the reads below inside the buffer: 16 x 3 x 3 x 8 values are 1152,
        // hence 2304 bytes as float16 or 4608 in the 4-byte types.
        if (data.size() != count * width) Fail("the data of tensor " + t.name + " does not match its shape");
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = data.data() + i * width;
            if (t.type == kFloat16) {
                values[i] = HalfToFloat(static_cast<std::uint16_t>(p[0] | p[1] << 8));
            } else {
                std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                if (t.type == kInt32) {
                    // Integers go through float as well, so all constants share one type. That is
                    // exact up to 2^24, far above the axis numbers the mean operator compares.
                    values[i] = static_cast<float>(static_cast<std::int32_t>(bits));
                } else {
                    // The bits were assembled from little-endian bytes, so copying them gives the
                    // right float whatever the host's byte order.
                    std::memcpy(&values[i], &bits, 4);
                    if (!std::isfinite(values[i])) Fail("tensor " + t.name + " holds an infinite or NaN value");
                }
            }
        }
        return &constants.emplace(index, std::move(values)).first->second;
    }

    // The dense index of an activation tensor (one picture, NHWC), added on first sight.
    int Activ(int index) {
        // A tensor keeps the index of its first sighting, which is how one operator's output and
        // the next one's input come to name the same entry.
        auto found = activations.find(index);
        if (found != activations.end()) return found->second;
        const RawTensor& t = Raw(index);
        // The reverse of the test in Constant, so a tensor with stored data cannot enter the graph
        // as a picture.
        if (t.buffer != 0 && t.buffer < buffers.size() && !buffers[t.buffer].empty()) {
            Fail("tensor " + t.name + " is a constant where a picture was expected");
        }
        TensorShape s;
        if (t.shape.size() == 4 && t.shape[0] == 1) {
            s = {t.shape[1], t.shape[2], t.shape[3]};
        } else if (t.shape.size() == 2 && t.shape[0] == 1) {
            // A flat 1 x c tensor is treated as a single texel: [1, 64] becomes 1 x 1 x 64 and can
            // serve as a gate in a Mul.
            s = {1, 1, t.shape[1]};
        } else {
            Fail("tensor " + t.name + " is not one picture (1 x h x w x c)");
        }
        if (s.height <= 0 || s.width <= 0 || s.channels <= 0 || s.height > 4096 || s.width > 4096 || s.channels > 4096) {
            Fail("tensor " + t.name + " has an unsupported size");
        }
        // Taken before the push, so it is the position the new shape is about to get; tensorNames
        // grows in step and shares the index.
        const int dense = static_cast<int>(model.tensors.size());
        model.tensors.push_back(s);
        model.tensorNames.push_back(t.name);
        activations.emplace(index, dense);
        return dense;
    }

    // The reference points into model.tensors and goes stale when Activ adds a tensor. Copy the
    // shape if an Activ call may follow, as ConvertOp does.
    const TensorShape& Shape(int dense) const { return model.tensors[static_cast<std::size_t>(dense)]; }

    // Returns where the block starts: with 1000 weights stored, adding 1152 returns 1000 and the
    // next block starts at 2152. Constants used by two operators are stored twice.
    int AddWeights(const std::vector<float>& values) {
        const int offset = static_cast<int>(model.weights.size());
        model.weights.insert(model.weights.end(), values.begin(), values.end());
        return offset;
    }

    void Need(bool ok, const std::string& op, const char* what) const {
        if (!ok) Fail("operator " + op + ": " + what);
    }

    // "same" or "valid" padding as the file's options say, checked against the output's size.
    void Window(NetOp& op, std::int64_t padding, const std::string& name) {
        // Needs input0, output, kernel and strides already set in op; it fills in padTop and
        // padLeft.
        const TensorShape& in = Shape(op.input0);
        const TensorShape& out = Shape(op.output);
        // Comes before the divisions below: a stride omitted in the file is read as 0 and has to
        // be stopped here.
        Need(op.strideH >= 1 && op.strideW >= 1 && op.strideH <= 8 && op.strideW <= 8, name, "unsupported stride");
        auto one = [&](int size, int k, int s, int outSize, int* before) {
            if (padding == 0) {
                // "Same" padding: the output is the input divided by the stride, rounded up. Size
                // 256, kernel 3 and stride 2 expect 128, with a total padding of 127 * 2 + 3 - 256
                // = 1. Half of it rounded down, 0, goes before and the odd texel falls at the end;
                // kernel 5 at stride 1 pads 4 in total, 2 of them before.
                const int expect = (size + s - 1) / s;
                const int total = std::max((expect - 1) * s + k - size, 0);
                *before = total / 2;
                return expect == outSize;
            }
            *before = 0;
            // The size test is needed because integer division rounds towards zero: size 2, kernel
            // 3 and stride 2 would give -1 / 2 + 1 = 1 and pass for an output of 1.
            return (size - k) / s + 1 == outSize && size >= k;
        };
        Need(padding == 0 || padding == 1, name, "unknown padding");
        Need(one(in.height, op.kernelH, op.strideH, out.height, &op.padTop) &&
                 one(in.width, op.kernelW, op.strideW, out.width, &op.padLeft),
             name, "output size does not follow from the input, kernel and stride");
    }

    // Appends one NetOp once its checks have passed, or none for a DEQUANTIZE, which only records
    // a constant.
    void ConvertOp(const RawOp& r, std::size_t index) {
        // Gives errors a label like "#12 (builtin 3)". The number counts the file's operators,
        // DEQUANTIZE included, so it can be higher than the operator's position in model.ops.
        const std::string name = "#" + std::to_string(index) +
                                 (r.custom.empty() ? " (builtin " + std::to_string(r.builtin) + ")" : " (" + r.custom + ")");
        if (r.builtin == kDequantize) {
            Need(r.inputs.size() == 1 && r.outputs.size() == 1, name, "expects one input and one output");
            const std::vector<float>* values = Constant(r.inputs[0]);
            Need(values != nullptr, name, "dequantizes something that is not a constant");
            // Stored under the output's index, where a later Constant call finds it. Inserting
            // here does not disturb the element that values points to.
            constants[r.outputs[0]] = *values;
            return;
        }
        Need(r.outputs.size() == 1, name, "expects one output");
        NetOp op;
        auto input = [&](std::size_t i) {
            Need(r.inputs.size() > i && r.inputs[i] >= 0, name, "misses an input");
            return r.inputs[i];
        };
        // Checks the count against what the operator's shape demands before copying, so the stored
        // offset is followed by exactly that many values.
        auto weights = [&](std::size_t i, std::size_t expect) {
            const std::vector<float>* w = Constant(input(i));
            Need(w != nullptr && w->size() == expect, name, "weights missing or of the wrong size");
            return AddWeights(*w);
        };
        // An omitted bias is stored as zeros, so biasOffset refers to a full block for each
        // operator that has a kernel.
        auto bias = [&](std::size_t count) {
            if (r.inputs.size() > 2 && r.inputs[2] >= 0) return weights(2, count);
            return AddWeights(std::vector<float>(count, 0.0f));
        };
        auto options = [&]() -> const Table& {
            Need(r.options.has_value(), name, "has no options");
            return *r.options;
        };
        // This is the one custom operator accepted, which is why the kCustom case below can take
        // its form for granted.
        const bool isTranspose = r.builtin == kCustom && r.custom == "Convolution2DTransposeBias";
        if (r.builtin == kCustom && !isTranspose) Fail("unsupported custom operator " + r.custom);

        // Kernel-bearing operators read their filter's shape before the output is known.
        std::vector<int> filter;
        if (r.builtin == kConv || r.builtin == kDepthwise || isTranspose) {
            // The shape comes from the file's tensor record even if the values arrive through a
            // DEQUANTIZE, whose output still has its shape there.
            filter = Raw(input(1)).shape;
            Need(filter.size() == 4 && filter[0] > 0 && filter[1] > 0 && filter[2] > 0 && filter[3] > 0 &&
                     filter[1] <= 7 && filter[2] <= 7,
                 name, "filter is not [out, kh, kw, in] with a kernel up to 7 x 7");
        }
        op.input0 = Activ(input(0));
        op.output = Activ(r.outputs[0]);
        // Copies on purpose: the Add and Mul case registers a second input, which can reallocate
        // the tensor list under a reference.
        const TensorShape in = Shape(op.input0);
        const TensorShape out = Shape(op.output);
        switch (r.builtin) {
            case kConv: {
                const Table& o = options();
                op.kind = OpKind::Conv2D;
                op.kernelH = filter[1];
                op.kernelW = filter[2];
                // The file stores the width stride ahead of the height stride, the reverse of the
                // kernel's order in the filter shape.
                op.strideW = static_cast<int>(o.Int(1, 4, 0));
                op.strideH = static_cast<int>(o.Int(2, 4, 0));
                op.activation = FusedActivation(o.Int(3, 1, 0), name);
                Need(o.Int(4, 4, 1) == 1 && o.Int(5, 4, 1) == 1, name, "dilation is not supported");
                Need(filter[3] == in.channels && filter[0] == out.channels, name, "filter channels do not match");
                Window(op, o.Int(0, 1, 0), name);
                // The cast comes first so that the whole product is computed in std::size_t. A 16
                // x 3 x 3 x 8 filter needs 1152 weights, kept in the file's order, and then 16
                // biases.
                op.weightOffset = weights(1, static_cast<std::size_t>(filter[0]) * filter[1] * filter[2] * filter[3]);
                op.biasOffset = bias(static_cast<std::size_t>(filter[0]));
                break;
            }
            case kDepthwise: {
                const Table& o = options();
                op.kind = OpKind::Depthwise;
                op.kernelH = filter[1];
                op.kernelW = filter[2];
                op.strideW = static_cast<int>(o.Int(1, 4, 0));
                op.strideH = static_cast<int>(o.Int(2, 4, 0));
                // One field later than in a convolution, since the depth multiplier takes index 3;
                // the dilations below shift with it.
                op.activation = FusedActivation(o.Int(4, 1, 0), name);
                Need(o.Int(5, 4, 1) == 1 && o.Int(6, 4, 1) == 1, name, "dilation is not supported");
                // The multiplier is judged from the shapes and not from its option field: one
                // filter per input channel and as many channels out as in.
                Need(filter[0] == 1 && filter[3] == in.channels && out.channels == in.channels, name,
                     "only a depth multiplier of 1 is supported");
                Window(op, o.Int(0, 1, 0), name);
                op.weightOffset = weights(1, static_cast<std::size_t>(filter[1]) * filter[2] * filter[3]);
                op.biasOffset = bias(static_cast<std::size_t>(filter[3]));
                break;
            }
            case kCustom: {
                op.kind = OpKind::TransposeConvBias;
                op.kernelH = filter[1];
                op.kernelW = filter[2];
                Need(filter[3] == in.channels && filter[0] == out.channels, name, "filter channels do not match");
                // Only the form whose kernel equals its stride: every output texel has exactly one tap.
                Need(in.height > 0 && out.height % in.height == 0 && out.width % in.width == 0, name,
                     "output is not a whole multiple of the input");
                // The stride is derived from the shapes, as the custom options are not read: 16 x
                // 16 to 32 x 32 gives 2, so the kernel must be 2 x 2.
                op.strideH = out.height / in.height;
                op.strideW = out.width / in.width;
                Need(op.strideH == op.kernelH && op.strideW == op.kernelW, name, "kernel differs from the stride");
                op.weightOffset = weights(1, static_cast<std::size_t>(filter[0]) * filter[1] * filter[2] * filter[3]);
                op.biasOffset = bias(static_cast<std::size_t>(filter[0]));
                break;
            }
            case kAdd:
            case kMul: {
                op.kind = r.builtin == kAdd ? OpKind::Add : OpKind::Mul;
                op.input1 = Activ(input(1));
                // Missing options are allowed here, unlike for convolutions; op then keeps its
                // default activation.
                if (r.options) op.activation = FusedActivation(r.options->Int(0, 1, 0), name);
                const TensorShape b1 = Shape(op.input1);
                const bool same = b1.height == in.height && b1.width == in.width && b1.channels == in.channels;
                // A Mul may also scale a whole map by one value per channel, such as 32 x 32 x 64
                // by 1 x 1 x 64. The single texel has to be the second input; the other way round
                // is refused, and so is an Add of this kind.
                const bool gate = op.kind == OpKind::Mul && b1.height == 1 && b1.width == 1 && b1.channels == in.channels;
                Need(same || gate, name, "inputs of different shapes");
                Need(out.height == in.height && out.width == in.width && out.channels == in.channels, name,
                     "output shape differs from the input");
                break;
            }
            case kAveragePool: {
                const Table& o = options();
                op.kind = OpKind::GlobalMean;
                // Fields 3 and 4 are the pool's width and height; covering the input exactly is
                // what makes it equal to a global mean.
                Need(o.Int(3, 4, 0) == in.width && o.Int(4, 4, 0) == in.height && out.height == 1 && out.width == 1,
                     name, "only a pool over the whole map is supported");
                Need(o.Int(5, 1, 0) == 0, name, "fused activation on a pool");
                break;
            }
            case kMean: {
                op.kind = OpKind::GlobalMean;
                // The axes are an int32 constant that Constant turned into floats; 1 and 2 are
                // exact there, so comparing with == works. The order 2, 1 is refused.
                const std::vector<float>* axes = Constant(input(1));
                Need(axes != nullptr && axes->size() == 2 && (*axes)[0] == 1.0f && (*axes)[1] == 2.0f, name,
                     "only a mean over height and width is supported");
                Need(out.height == 1 && out.width == 1 && out.channels == in.channels, name, "unexpected output");
                break;
            }
            case kResizeBilinear: {
                const Table& o = options();
                op.kind = OpKind::ResizeBilinear;
                // Corner alignment must be off and half-pixel centres on. The latter defaults to
                // 0, so a file that leaves it out is refused. The target size is that of the
                // output tensor; the size input is not read.
                Need(o.Int(2, 1, 0) == 0 && o.Int(3, 1, 0) == 1, name, "only half-pixel centres are supported");
                Need(out.channels == in.channels, name, "channels change");
                break;
            }
            case kHardSwish: op.kind = OpKind::HardSwish; break;
            case kRelu: op.kind = OpKind::Relu; break;
            case kLogistic: op.kind = OpKind::Logistic; break;
            default: Fail("unsupported operator " + name);
        }
        // HardSwish, Relu and Logistic work texel by texel and have no check in their cases, so
        // their shapes are compared here.
        const bool unary = op.kind == OpKind::HardSwish || op.kind == OpKind::Relu || op.kind == OpKind::Logistic;
        if (unary) {
            Need(out.height == in.height && out.width == in.width && out.channels == in.channels, name,
                 "output shape differs from the input");
        }
        model.ops.push_back(op);
    }

    const Bytes& b;
    std::vector<RawTensor> raw;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::map<int, std::vector<float>> constants;
    std::map<int, int> activations;
    ReadModel model;
};

}  // namespace

// The first 4 bytes hold the offset of the root table and the next 4 the identifier; the length
// test has to precede both reads.
ReadModel ReadTflite(const std::vector<std::uint8_t>& file) {
    const Bytes b(file);
    if (file.size() < 8) Fail("truncated file: " + std::to_string(file.size()) + " bytes");
    if (std::memcmp(file.data() + 4, "TFL3", 4) != 0) Fail("not a TensorFlow Lite model (no TFL3 identifier)");
    const Table model(b, b.U32(0, "root offset"), "Model");
    if (model.UInt(0, 4, 0) != 3) Fail("unsupported schema version " + std::to_string(model.UInt(0, 4, 0)));

    // The order is kept because operators name their code by its position in this list.
    const Vec codes = VectorAt(b, model.Ref(1), 4, "operator_codes");
    std::vector<std::pair<int, std::string>> opcodes;
    for (std::size_t i = 0; i < codes.length; ++i) {
        const Table c = TableElement(b, codes, i, "OperatorCode");
        // Newer files keep codes above 127 in the 32-bit field; older ones only the 8-bit one.
        const int code = static_cast<int>(std::max(c.Int(0, 1, 0), c.Int(3, 4, 0)));
        opcodes.emplace_back(code, StringAt(b, c.Ref(1), "custom_code"));
    }

    const Vec bufferVec = VectorAt(b, model.Ref(4), 4, "buffers");
    std::vector<std::vector<std::uint8_t>> buffers(bufferVec.length);
    for (std::size_t i = 0; i < bufferVec.length; ++i) {
        const Table buf = TableElement(b, bufferVec, i, "Buffer");
        // Presence alone is enough to refuse the file: these fields place the bytes outside the
        // FlatBuffer, where the checks against its vectors would not reach them.
        if (buf.Field(1, 8) || buf.Field(2, 8)) Fail("buffers stored outside the FlatBuffer are not supported");
        const Vec data = VectorAt(b, buf.Ref(0), 1, "buffer data");
        // A buffer without data stays as an empty entry, so that tensors can still refer to
        // buffers by position.
        buffers[i].assign(b.At(data.first), b.At(data.first) + data.length);
    }

    const Vec subgraphs = VectorAt(b, model.Ref(2), 4, "subgraphs");
    if (subgraphs.length < 1) Fail("the model has no subgraph");
    // Only the first subgraph is converted.
    const Table graph = TableElement(b, subgraphs, 0, "SubGraph");

    const Vec tensorVec = VectorAt(b, graph.Ref(0), 4, "tensors");
    std::vector<RawTensor> tensors(tensorVec.length);
    for (std::size_t i = 0; i < tensorVec.length; ++i) {
        const Table t = TableElement(b, tensorVec, i, "Tensor");
        tensors[i].shape = IntVector(b, t.Ref(0), "tensor shape");
        tensors[i].type = static_cast<int>(t.Int(1, 1, 0));
        tensors[i].buffer = static_cast<std::uint32_t>(t.UInt(2, 4, 0));
        tensors[i].name = StringAt(b, t.Ref(3), "tensor name");
        if (tensors[i].buffer >= buffers.size()) Fail("tensor " + tensors[i].name + " names a buffer that does not exist");
    }

    const Vec opVec = VectorAt(b, graph.Ref(3), 4, "operators");
    std::vector<RawOp> ops(opVec.length);
    for (std::size_t i = 0; i < opVec.length; ++i) {
        const Table o = TableElement(b, opVec, i, "Operator");
        // An omitted index reads as 0, the first operator code, since writers usually leave
        // default values out.
        const std::int64_t code = o.UInt(0, 4, 0);
        if (code < 0 || static_cast<std::size_t>(code) >= opcodes.size()) Fail("an operator names a code that does not exist");
        ops[i].builtin = opcodes[static_cast<std::size_t>(code)].first;
        ops[i].custom = opcodes[static_cast<std::size_t>(code)].second;
        ops[i].inputs = IntVector(b, o.Ref(1), "operator inputs");
        ops[i].outputs = IntVector(b, o.Ref(2), "operator outputs");
        // The union's type tag in field 3 is not read; ConvertOp picks the meaning of the fields
        // by the builtin code.
        ops[i].options = o.Sub(4, "operator options");
    }

    // The tables in ops still read through b, which lives until Convert has returned.
    Converter converter(b, std::move(tensors), std::move(buffers));
    return converter.Convert(ops, IntVector(b, graph.Ref(1), "subgraph inputs"), IntVector(b, graph.Ref(2), "subgraph outputs"));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path);
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector, which ReadTflite then refuses by its size.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail("cannot read " + path);
    return bytes;
}

}  // namespace alpha::net::gen
