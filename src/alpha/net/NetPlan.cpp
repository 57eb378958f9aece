/*
 * Turns a network's operator list into an ordered list of GPU passes, the storages they write, and
 * the GLSL fragment programs that run them. Planner walks the operators in graph order and decides
 * which tensors are stored and which are worked out inside a reader's pass. Writer then cuts each
 * planned pass into programs. Both share one NetPlan, and Planner has to finish first, because
 * Writer reads its passes and storages and appends the programs. A model that does not fit the
 * scheme raises an exception, which NetPlan::Build turns into a false return and an empty plan.
 */
#include "alpha/net/NetPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace alpha::net {
namespace {

// The way out for a model that cannot be planned; the text ends up in the error string of
// NetPlan::Build. Being noreturn lets Expr, which returns a value, end in a call to it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A texel holds four channels, so the count is rounded up: 16 channels take 4 layers, 17 take 5
// and 1 takes 1. The unused channels of the last layer are filled with zero weights and biases by
// Writer.
int Layers(int channels) { return (channels + 3) / 4; }

// Activations that stand in the graph as operators of their own, as opposed to those fused into
// NetOp::activation. The folds below accept one only where no activation is set yet.
bool IsUnary(OpKind k) { return k == OpKind::HardSwish || k == OpKind::Relu || k == OpKind::Logistic; }

PostOp FromActivation(Activation a) {
    switch (a) {
        case Activation::None: return PostOp::None;
        case Activation::Relu: return PostOp::Relu;
        case Activation::Relu6: return PostOp::Relu6;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return PostOp::None;
}

// Callers test IsUnary first: a kind other than HardSwish and Relu comes out as Logistic here,
// even one that is no activation.
PostOp FromUnary(OpKind k) {
    switch (k) {
        case OpKind::HardSwish: return PostOp::HardSwish;
        case OpKind::Relu: return PostOp::Relu;
        default: return PostOp::Logistic;
    }
}

// A float literal GLSL reads back as the same float32 (nine significant digits), never an int.
std::string Num(double v) {
    // Negative zero compares equal to 0.0 as well, so both signs print the same.
    if (v == 0.0) return "0.0";
    char text[40];
    // Rounding to float first makes the nine digits describe the float32 the shader will hold: a
    // third prints as 0.333333343.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v)));
    std::string s = text;
    // The format drops a bare decimal point, so 6.0 arrives as "6" and leaves as "6.0"; "1e-05"
    // already has its exponent and stays as it is.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Wraps v in the activation's GLSL. The text of v is pasted without parentheses, and twice for
// HardSwish, so it has to be a plain variable name such as a0: with a sum, the multiplication
// would bind to its last part only. For x = 1, HardSwish gives 1 * 4 / 6, about 0.667.
std::string Post(PostOp post, const std::string& v) {
    switch (post) {
        case PostOp::None: return v;
        case PostOp::Relu: return "max(" + v + ", vec4(0.0))";
        case PostOp::Relu6: return "clamp(" + v + ", vec4(0.0), vec4(6.0))";
        case PostOp::HardSwish: return v + " * clamp(" + v + " + vec4(3.0), vec4(0.0), vec4(6.0)) * (1.0 / 6.0)";
        case PostOp::Logistic: return "vec4(1.0) / (vec4(1.0) + exp(-" + v + "))";
    }
    return v;
}

// Decides what is stored and what is folded. A planned tensor is either held by a storage
// (tensorStorage), described by an expression its readers work out (virt), left to its reader's
// pass (folded), or swallowed inside a chain of fused operators. It relies on the operators coming
// in graph order, since a fold looks back at the pass planned last and Expr refuses a tensor
// nothing has produced.
class Planner {
public:
    Planner(const NetModel& m, NetPlan& p) : model(m), plan(p) {}

    // Collects the readers of each tensor before planning anything, because the folds ask who else
    // needs a tensor, including operators further down the list.
    void Run() {
        plan.model = &model;
        consumers.assign(static_cast<size_t>(model.tensorCount), {});
        for (int i = 0; i < model.opCount; ++i) {
            const NetOp& op = model.ops[i];
            Check(op.input0, "input");
            Check(op.output, "output");
            // The list has one entry per operand, so an operator that reads the same tensor twice,
            // such as x + x, counts as two readers and SingleConsumer keeps it from being folded.
            consumers[static_cast<size_t>(op.input0)].push_back(i);
            if (op.input1 >= 0) {
                Check(op.input1, "input");
                consumers[static_cast<size_t>(op.input1)].push_back(i);
            }
        }
        // -1 stays for a tensor that gets no storage of its own, be it an expression, a folded
        // result or one not reached yet.
        plan.tensorStorage.assign(static_cast<size_t>(model.tensorCount), -1);
        virt.assign(static_cast<size_t>(model.tensorCount), InputExpr{});
        folded.assign(static_cast<size_t>(model.tensorCount), FoldedDepthwise{});
        absorbed.assign(static_cast<size_t>(model.opCount), false);
        for (int i = 0; i < model.opCount; ++i) {
            // A fold has already given an absorbed operator to another pass. Planning it again
            // would look for an input that may never have been stored.
            if (!absorbed[static_cast<size_t>(i)]) Op(i);
        }
        plan.outputStorage = plan.tensorStorage[static_cast<size_t>(model.output)];
        // ConvPass is the one place that makes a storage of kind Output. A model that ends in a
        // resize, for example, leaves just an expression for its last tensor, so the index is
        // still -1 and the model is refused.
        if (plan.outputStorage < 0 || plan.storages[static_cast<size_t>(plan.outputStorage)].kind != StorageKind::Output) {
            Fail("the model's output must come from a convolution");
        }
    }

private:
    // Runs before the index is used on a vector, so a broken model ends in an error text instead
    // of a read out of bounds.
    void Check(int t, const char* what) const {
        if (t < 0 || t >= model.tensorCount) Fail(std::string("an operator's ") + what + " is no tensor");
    }
    const TensorShape& Shape(int t) const { return model.tensors[t]; }

    // Returns an index, not a reference, because the next call may move the vector; references
    // into plan.storages must not be used across a call. A tensor of -1 makes a scratch storage
    // that no tensor maps to, as the block sums need.
    int AddStorage(StorageKind kind, int w, int h, int channels, int tensor) {
        Storage s;
        s.kind = kind;
        s.width = w;
        s.height = h;
        s.channels = channels;
        // ConvPass has already refused a model output of more than four channels, so one layer
        // holds it.
        s.layers = kind == StorageKind::Output ? 1 : Layers(channels);
        s.tensor = tensor;
        plan.storages.push_back(s);
        const int id = static_cast<int>(plan.storages.size()) - 1;
        if (tensor >= 0) plan.tensorStorage[static_cast<size_t>(tensor)] = id;
        return id;
    }
    // A tensor without storage reports Sums, a kind that is never tied to a tensor because block
    // sums are added with tensor -1. It therefore matches neither Map nor Gate.
    StorageKind KindOf(int t) const {
        const int s = plan.tensorStorage[static_cast<size_t>(t)];
        return s < 0 ? StorageKind::Sums : plan.storages[static_cast<size_t>(s)].kind;
    }
    // The model's output has a kind of its own and fails this test, so no later pass is planned to
    // read it back.
    bool StoredMap(int t) const { return plan.tensorStorage[static_cast<size_t>(t)] >= 0 && KindOf(t) == StorageKind::Map; }
    // A gate is a single row with one texel per layer, not a picture-sized map, so it is read by
    // layer number and not by position.
    bool StoredGate(int t) const { return plan.tensorStorage[static_cast<size_t>(t)] >= 0 && KindOf(t) == StorageKind::Gate; }

    // Tells a pass how to read tensor t: one fetch where it is stored, else the terms that Op put
    // together. The result is a copy, so a caller can add a term or a gate without changing what
    // other readers of t get.
    InputExpr Expr(int t) const {
        if (StoredMap(t)) {
            InputExpr e;
            e.terms[0].storage = plan.tensorStorage[static_cast<size_t>(t)];
            e.count = 1;
            e.width = Shape(t).width;
            e.height = Shape(t).height;
            e.channels = Shape(t).channels;
            return e;
        }
        // No terms means that Op recorded nothing for t. The result of a folded depthwise also has
        // none and would fail below; its one reader finds it through folded before it gets here.
        if (virt[static_cast<size_t>(t)].count > 0) return virt[static_cast<size_t>(t)];
        Fail("tensor " + std::to_string(t) + " is read before any pass writes it");
    }
    // A tensor a convolution with a window reads: stored as a map, not folded.
    int PlainMap(int t) const {
        // The window code fetches neighbouring texels of one texture directly, so a sum, a gated
        // map or a resized one cannot stand in for the stored map.
        if (!StoredMap(t)) Fail("tensor " + std::to_string(t) + " must be stored for a convolution's window");
        return plan.tensorStorage[static_cast<size_t>(t)];
    }
    // The only operator reading `t`, or -1 (also when `t` is the model's output).
    int SingleConsumer(int t) const {
        const auto& c = consumers[static_cast<size_t>(t)];
        // The model's output is needed after the run too, so an operator that reads it must not be
        // fused with the one that makes it. A tensor nobody reads gives -1 as well.
        return c.size() == 1 && t != model.output ? c[0] : -1;
    }

    // Plans one operator that no fold has taken. Convolutions and means add passes or join one;
    // adds, gates and resizes just record an expression in virt, which costs nothing until a pass
    // reads it and is worked out again in each pass that does.
    void Op(int i) {
        const NetOp& op = model.ops[i];
        switch (op.kind) {
            case OpKind::Conv2D:
            case OpKind::Depthwise:
            case OpKind::TransposeConvBias: ConvPass(i); break;
            case OpKind::GlobalMean: GatePass(i); break;
            case OpKind::Add: {
                // An expression has no place for an activation, so dropping it silently would
                // change the result.
                if (op.activation != Activation::None) Fail("an add with an activation is not folded");
                InputExpr a = Expr(op.input0);
                const InputExpr b = Expr(op.input1);
                // Expr returns at least one term for each side, so what gets past this line is one
                // term plus one term. A chain such as (a + b) + c is refused unless a + b was
                // stored by a convolution pass.
                if (a.count + b.count > 2) Fail("an add of more than two terms");
                a.terms[a.count++] = b.terms[0];
                if (b.count > 1) a.terms[a.count++] = b.terms[1];
                virt[static_cast<size_t>(op.output)] = a;
                break;
            }
            case OpKind::Mul: {
                // The gate has to be the second operand and already written by GatePass, as its
                // storage index goes straight into the term.
                if (!StoredGate(op.input1) || op.activation != Activation::None) Fail("a product that is no per-channel gate");
                InputExpr a = Expr(op.input0);
                // A term has room for one gate, and a gate on a sum would have to be applied to
                // both of its terms, so just a plain stored map is taken.
                if (a.count != 1 || a.terms[0].gate >= 0 || a.terms[0].resample) Fail("a gate on a folded input");
                a.terms[0].gate = plan.tensorStorage[static_cast<size_t>(op.input1)];
                virt[static_cast<size_t>(op.output)] = a;
                break;
            }
            case OpKind::ResizeBilinear: {
                InputExpr e;
                e.terms[0].storage = PlainMap(op.input0);
                e.terms[0].resample = true;
                // ExprAt samples this map between texel centres with textureLod, unlike the
                // texelFetch reads, so its texture needs bilinear filtering.
                plan.storages[static_cast<size_t>(e.terms[0].storage)].filtered = true;
                e.count = 1;
                // The expression has the size of the resized output while the storage keeps that
                // of the source; ResampleCoord takes its scale from the two.
                e.width = Shape(op.output).width;
                e.height = Shape(op.output).height;
                e.channels = Shape(op.output).channels;
                virt[static_cast<size_t>(op.output)] = e;
                break;
            }
            // An activation gets here when ConvPass or GatePass could not take it along, for
            // instance because its input has a second reader.
            default: Fail("operator " + std::to_string(i) + ": an activation that follows no convolution");
        }
    }

    // Such a convolution reads its input at the fragment's own position alone, which is why it can
    // take an expression and join other passes. The stride matters too: a 1x1 kernel at stride 2
    // is handled as a window.
    static bool Pointwise(const NetOp& op) {
        return op.kind == OpKind::Conv2D && op.kernelH == 1 && op.kernelW == 1 && op.strideH == 1 && op.strideW == 1;
    }

    // A depthwise convolution (and the activation after it) whose only reader is a 1x1 convolution
    // that fits one draw is worked out inside that convolution's fragment: each of its texels is
    // read once there, and the frame saves the depthwise draws and the flushes between them.
    bool FoldDepthwise(int i) {
        const NetOp& op = model.ops[i];
        // The model's input is the picture, not a stored map with a border, so a depthwise on it
        // is left to ConvPass, which refuses it.
        if (op.kind != OpKind::Depthwise || op.input0 == model.input) return false;
        PostOp post = FromActivation(op.activation);
        int cur = op.output;
        int c = SingleConsumer(cur);
        // Steps over a separate activation to find the real reader. This needs a free slot, since
        // a fold carries one activation.
        if (c >= 0 && post == PostOp::None && IsUnary(model.ops[c].kind)) {
            post = FromUnary(model.ops[c].kind);
            cur = model.ops[c].output;
            c = SingleConsumer(cur);
        }
        if (c < 0 || !Pointwise(model.ops[c]) || model.ops[c].input0 != cur) return false;
        // With more than one draw, each of them would work out the same depthwise again.
        if (Layers(Shape(model.ops[c].output).channels) > kLayersPerDraw) return false;
        // Checked here because ConvPass later sees just the 1x1 kernel of the reader. Both calls
        // throw on a misfit; the index PlainMap returns is not needed.
        WindowFits(op);
        PlainMap(op.input0);
        // The reader of op.output is the activation that was stepped over, and its work now
        // travels in post.
        if (cur != op.output) absorbed[static_cast<size_t>(SingleConsumer(op.output))] = true;
        // Filed under the tensor the reader names as its input, which is the activation's output
        // where there is one. No pass is added now; ConvPass picks this up when the reader's turn
        // comes.
        folded[static_cast<size_t>(cur)] = FoldedDepthwise{i, post};
        return true;
    }

    // A transposed convolution to one channel, its kernel no larger than its stride and of at most
    // four taps, whose input only it reads and the pass just planned makes in one draw: that pass
    // works out the taps of every texel, and this one only picks each output texel's tap. The input is
    // then never stored, and the output's draw reads one texel instead of every layer.
    bool FoldTransposeIntoProducer(int i) {
        const NetOp& op = model.ops[i];
        // With one output channel a tap is a single number, so up to four of them fit one texel.
        if (op.kind != OpKind::TransposeConvBias || Shape(op.output).channels != 1) return false;
        // Blocks that do not overlap mean that an output texel takes one tap of one input texel. A
        // 2 x 2 kernel at stride 2 has four taps, one per channel of the taps texel.
        if (op.kernelH > op.strideH || op.kernelW > op.strideW || op.kernelH * op.kernelW > 4) return false;
        // The producer stops writing its layers once this fold is made, so a second reader would
        // find nothing.
        if (plan.passes.empty() || consumers[static_cast<size_t>(op.input0)].size() != 1 || !StoredMap(op.input0)) return false;
        PlanPass& producer = plan.passes.back();
        Storage& st = plan.storages[static_cast<size_t>(producer.output)];
        // Only the pass planned last, and its main output rather than a follower's, can still be
        // changed. It must write its layers in one draw, because a tap is a sum over all of them.
        if (producer.kind != PassKind::Conv || producer.output != plan.tensorStorage[static_cast<size_t>(op.input0)] ||
            st.layers > kLayersPerDraw || st.tiles > 1) {
            return false;
        }
        // The producer keeps its operator and its size but now writes one texel of taps per
        // position in place of its layers. Writer therefore takes the real layer count from the
        // operator, not from this storage.
        producer.taps = i;
        st.kind = StorageKind::Taps;
        st.tensor = -1;
        st.channels = op.kernelH * op.kernelW;
        st.layers = 1;
        // Unmapping the tensor makes a stray later read fail in Expr instead of mistaking taps for
        // channels.
        plan.tensorStorage[static_cast<size_t>(op.input0)] = -1;
        return true;
    }

    // Stored maps have a border of kPad texels, and the window code reads into it without
    // clamping. This makes sure that no window reaches further than that on any of the four sides.
    void WindowFits(const NetOp& op) const {
        const TensorShape& in = Shape(op.input0);
        const TensorShape& out = Shape(op.output);
        // The row after the last window, minus the input's height. With a 3 x 3 kernel, stride 1,
        // padding 1 and 8 rows in and out, it is 7 + 3 - 1 - 8 = 1 row below the map. A negative
        // value means the window ends inside.
        const int bottom = (out.height - 1) * op.strideH + op.kernelH - op.padTop - in.height;
        const int right = (out.width - 1) * op.strideW + op.kernelW - op.padLeft - in.width;
        if (op.padTop > kPad || op.padLeft > kPad || bottom > kPad || right > kPad) Fail("a window wider than the border");
    }

    // A 1x1 convolution (and an activation after it) that alone reads the output of the pass just
    // planned, when the two together write no more layers than one draw: that pass works it out too,
    // which saves a draw and reading its output back.
    bool FoldIntoPrevious(int i) {
        const NetOp& op = model.ops[i];
        // The input has to be a stored map: the picture and unstored expressions have no pass
        // behind them that could be extended.
        if (!Pointwise(op) || plan.passes.empty() || op.input0 == model.input || !StoredMap(op.input0)) return false;
        PlanPass& previous = plan.passes.back();
        const int input = plan.tensorStorage[static_cast<size_t>(op.input0)];
        const Storage& in = plan.storages[static_cast<size_t>(input)];
        // The tensor read must be the main output of the last pass. A pass takes one follower at
        // most, and none once it writes taps, as its layers are then no longer outputs. The layers
        // of both together must fit the outputs of one draw.
        if (previous.kind != PassKind::Conv || previous.output != input || previous.follower >= 0 || previous.taps >= 0 ||
            in.tiles > 1 || in.layers + Layers(Shape(op.output).channels) > kLayersPerDraw) {
            return false;
        }
        PostOp post = FromActivation(op.activation);
        int cur = op.output;
        const int c = SingleConsumer(cur);
        if (c >= 0 && post == PostOp::None && IsUnary(model.ops[c].kind)) {
            post = FromUnary(model.ops[c].kind);
            cur = model.ops[c].output;
        }
        // A residual add or a gate after it folds into a pass of its own instead.
        const int next = SingleConsumer(cur);
        // The model's output is drawn the other way up and without a border, so it cannot share a
        // fragment's position with a map.
        if (cur == model.output || (next >= 0 && (model.ops[next].kind == OpKind::Add || model.ops[next].kind == OpKind::Mul))) {
            return false;
        }
        // Marked only after the last test that can turn the fold down. Marked earlier, the
        // activation would be lost when the function returns false.
        if (cur != op.output) absorbed[static_cast<size_t>(c)] = true;
        previous.follower = i;
        previous.followerPost = post;
        const TensorShape& s = Shape(cur);
        // A 1x1 kernel at stride 1 keeps width and height, so this map has the same grid as the
        // one the pass already writes. The call may move plan.storages, which is why `in` is not
        // used after it.
        const int output = AddStorage(StorageKind::Map, s.width, s.height, s.channels, cur);
        plan.passes.back().followerOutput = output;
        return true;
    }

    // Plans a convolution that no other pass can take over. It settles how the input is read, then
    // walks down the graph and absorbs the activation, gate and add that follow, and gives a
    // storage to the tensor after the last of them.
    void ConvPass(int i) {
        // Both calls change the plan only when they return true, and the operator is then fully
        // dealt with. A folded depthwise adds no pass here; its reader does.
        if (FoldDepthwise(i) || FoldIntoPrevious(i)) return;
        const NetOp& op = model.ops[i];
        PlanPass pass;
        pass.kind = PassKind::Conv;
        pass.op = i;
        const bool pointwise = Pointwise(op);
        const FoldedDepthwise fold = folded[static_cast<size_t>(op.input0)];
        if (pointwise && fold.op >= 0) {
            const NetOp& dw = model.ops[fold.op];
            // The pass reads the input of the depthwise, so pass.input describes that tensor while
            // op stays the 1x1 convolution. The Writer has to keep the two apart.
            pass.depthwise = fold.op;
            pass.depthwisePost = fold.post;
            pass.input = Expr(dw.input0);
        } else if (op.input0 == model.input) {
            // Only the Conv2D branch of ConvBody has code that samples the picture.
            if (op.kind != OpKind::Conv2D) Fail("the model's input must go to a convolution");
            if (consumers[static_cast<size_t>(op.input0)].size() != 1) Fail("the model's input has more than one reader");
            pass.picture = true;
        } else if (pointwise) {
            // One position is enough, so the input may be an unstored sum, a gated map or a
            // resized one.
            pass.input = Expr(op.input0);
        } else if (FoldTransposeIntoProducer(i)) {
            // The fold has just rewritten the last pass, so its output is now the taps texture.
            // The expression is built by hand because the tensor itself no longer has a storage.
            const int taps = plan.passes.back().output;
            pass.input.terms[0].storage = taps;
            pass.input.count = 1;
            pass.input.width = plan.storages[static_cast<size_t>(taps)].width;
            pass.input.height = plan.storages[static_cast<size_t>(taps)].height;
            pass.input.channels = plan.storages[static_cast<size_t>(taps)].channels;
        } else {
            pass.input = Expr(op.input0);
            // Expr alone would let a sum or a resized map through; this call is made for its
            // check.
            PlainMap(op.input0);
        }
        // The picture needs no border, since the shader returns zero outside it, and a transposed
        // convolution reads one input texel per fragment. Where a depthwise was folded in, its own
        // window was checked in FoldDepthwise.
        if (!pass.picture && op.kind != OpKind::TransposeConvBias) WindowFits(op);
        pass.post = FromActivation(op.activation);
        int cur = op.output;
        // Takes followers in the order activation, gate, add, which is the order ConvBody applies
        // them in; a later kind shuts out the earlier ones. Convolution, HardSwish, Mul, Add
        // becomes one pass, while an activation after the add ends the walk. A tensor with a
        // second reader ends it too, as it has to be stored.
        for (;;) {
            const int c = SingleConsumer(cur);
            if (c < 0) break;
            const NetOp& next = model.ops[c];
            if (IsUnary(next.kind) && pass.post == PostOp::None && pass.outGate < 0 && pass.residual < 0) {
                pass.post = FromUnary(next.kind);
            } else if (next.kind == OpKind::Mul && next.input0 == cur && next.activation == Activation::None &&
                       StoredGate(next.input1) && pass.outGate < 0 && pass.residual < 0) {
                pass.outGate = plan.tensorStorage[static_cast<size_t>(next.input1)];
            } else if (next.kind == OpKind::Add && next.activation == Activation::None && pass.residual < 0) {
                const int other = next.input0 == cur ? next.input1 : next.input0;
                // The other side must come from a pass planned before this one. If it does not
                // exist yet, the add is left to Op, which makes an expression of it once both
                // sides are known.
                if (other == cur || !StoredMap(other)) break;
                pass.residual = plan.tensorStorage[static_cast<size_t>(other)];
            } else {
                break;
            }
            absorbed[static_cast<size_t>(c)] = true;
            // What gets stored is the tensor after the absorbed operator; those in between are
            // never written.
            cur = next.output;
        }
        const TensorShape& s = Shape(cur);
        if (cur == model.output) {
            // The output storage has a single layer of four channels.
            if (s.channels > 4) Fail("the model's output has more than four channels");
            pass.output = AddStorage(StorageKind::Output, s.width, s.height, s.channels, cur);
        } else {
            pass.output = AddStorage(StorageKind::Map, s.width, s.height, s.channels, cur);
            // One framebuffer for all of a wide map's draws: llvmpipe then shades them as one scene,
            // instead of handing each draw to its threads and waiting for it before the next.
            Storage& st = plan.storages[static_cast<size_t>(pass.output)];
            // One tile per draw, rounded up: a single layer more than kLayersPerDraw already makes
            // two tiles.
            st.tiles = (st.layers + kLayersPerDraw - 1) / kLayersPerDraw;
        }
        // The order of this list is the order the passes depend on, and the folds treat its last
        // entry as the pass they may still extend.
        plan.passes.push_back(pass);
    }

    // Plans a squeeze-and-excite branch: the mean of a map and the run of 1x1 convolutions and
    // activations after it become one gate pass. A pass of block sums may come before it, and a
    // long last layer splits it in two.
    void GatePass(int i) {
        const NetOp& op = model.ops[i];
        PlanPass gate;
        gate.kind = PassKind::Gate;
        gate.input = Expr(op.input0);
        // Summed 2 x 2 texels at a time through bilinear samples.
        for (int k = 0; k < gate.input.count; ++k) plan.storages[static_cast<size_t>(gate.input.terms[k].storage)].filtered = true;
        const int w = gate.input.width, h = gate.input.height;
        // GateBody divides the total by this. The value 1 together with a set sums index has a
        // second meaning there: the values are finished and just need reading.
        gate.meanCount = w * h;
        // A small map is summed by the gate's own single fragment; a larger one in blocks first, by
        // as many fragments as there are blocks.
        if (w * h > kSumBlock * kSumBlock) {
            PlanPass sums;
            sums.kind = PassKind::Sums;
            sums.input = gate.input;
            // Rounded up, so a part block at the right or bottom edge gets a texel too. The texels
            // hold sums and not means, so a part block needs no weighting of its own. Tensor -1
            // marks it as scratch.
            sums.output = AddStorage(StorageKind::Sums, (w + kSumBlock - 1) / kSumBlock, (h + kSumBlock - 1) / kSumBlock,
                                     sums.input.channels, -1);
            plan.passes.push_back(sums);
            gate.sums = sums.output;
        }
        int cur = op.output;
        std::vector<int> outputs;  // the tensor after each layer
        for (;;) {
            const int c = SingleConsumer(cur);
            if (c < 0) break;
            const NetOp& next = model.ops[c];
            // On a 1 x 1 map this is a fully connected layer, and its weights read as a plain
            // matrix of output rows and input columns.
            const bool fc = next.kind == OpKind::Conv2D && next.kernelH == 1 && next.kernelW == 1 &&
                            Shape(next.output).height == 1 && Shape(next.output).width == 1;
            if (fc) {
                FcLayer layer;
                layer.inChannels = Shape(cur).channels;
                layer.outChannels = Shape(next.output).channels;
                layer.weightOffset = next.weightOffset;
                layer.biasOffset = next.biasOffset;
                layer.post = FromActivation(next.activation);
                gate.fc.push_back(layer);
                // Kept in step with gate.fc, so that the split below can name the tensor each
                // layer ends in.
                outputs.push_back(next.output);
            } else if (IsUnary(next.kind) && !gate.fc.empty() && gate.fc.back().post == PostOp::None) {
                // The activation belongs to the layer before it, so that layer's result is now the
                // tensor after the activation. A second activation in a row ends the walk.
                gate.fc.back().post = FromUnary(next.kind);
                outputs.back() = next.output;
            } else {
                break;
            }
            absorbed[static_cast<size_t>(c)] = true;
            cur = next.output;
        }
        if (gate.fc.empty()) Fail("a mean that feeds no 1x1 convolution");
        // Where the last layer takes more than one draw, the layers before it run once, in a draw of
        // their own, and each draw of the last reads their result instead of working it out again.
        if (gate.fc.size() > 1 && Layers(gate.fc.back().outChannels) > kLayersPerDraw) {
            // The copy keeps the sums and the mean and drops the last layer. With layers A and B,
            // the hidden pass runs the mean and A, and the gate is left with B alone.
            PlanPass hidden = gate;
            hidden.fc.pop_back();
            // The entry before the last is what the hidden layers end in.
            const int t = outputs[outputs.size() - 2];
            hidden.output = AddStorage(StorageKind::Gate, Layers(Shape(t).channels), 1, Shape(t).channels, t);
            plan.passes.push_back(hidden);
            // The gate now reads the hidden result through the field that otherwise holds block
            // sums, and a meanCount of 1 tells GateBody not to add up or divide.
            gate.sums = hidden.output;
            gate.meanCount = 1;
            gate.fc.erase(gate.fc.begin(), gate.fc.end() - 1);
        }
        // One texel per four channels in a single row: a gate of 16 channels is 4 x 1.
        gate.output = AddStorage(StorageKind::Gate, Layers(Shape(cur).channels), 1, Shape(cur).channels, cur);
        plan.passes.push_back(gate);
    }

    const NetModel& model;
    NetPlan& plan;
    // Per tensor, the indices of the operators that read it, one entry per operand.
    std::vector<std::vector<int>> consumers;
    // Per tensor, the expression its readers work out in place of a plain fetch; without terms
    // where there is none.
    std::vector<InputExpr> virt;
    // Per operator, whether a fold has put its work into another pass.
    std::vector<bool> absorbed;
    // Per tensor: the depthwise operator that gives it inside its reader's pass, or op -1.
    struct FoldedDepthwise {
        int op = -1;
        PostOp post = PostOp::None;
    };
    std::vector<FoldedDepthwise> folded;
};

// Writes the GLSL of each pass, cut into programs of up to kLayersPerDraw output layers.
class Writer {
public:
    Writer(const NetModel& m, NetPlan& p) : model(m), plan(p) {}

    // Adds the programs in pass order. A gate pass gets a single program, because its fragment k
    // works out output layer k from its own position.
    void Run() {
        for (size_t i = 0; i < plan.passes.size(); ++i) {
            const PlanPass& pass = plan.passes[i];
            const Storage& out = plan.storages[static_cast<size_t>(pass.output)];
            if (pass.kind == PassKind::Gate) {
                Program(static_cast<int>(i), 0, 1);
                continue;
            }
            if (pass.taps >= 0) {
                // The storage of such a pass has one layer of taps, but the program still has to
                // work out the operator's real layers first. The fold made sure that they fit one
                // draw.
                Program(static_cast<int>(i), 0, Layers(model.tensors[model.ops[pass.op].output].channels));
                continue;
            }
            // A tiled map gets one program per tile, since a program can take away just one tile
            // offset from its position. Ten layers at a step of four would give programs of 4, 4
            // and 2.
            const int step = out.tiles > 1 ? out.tileLayers : kLayersPerDraw;
            for (int first = 0; first < out.layers; first += step) {
                Program(static_cast<int>(i), first, std::min(step, out.layers - first));
            }
        }
    }

private:
    float W(int offset, size_t index) const { return model.weights[static_cast<size_t>(offset) + index]; }
    // A convolution's 4x4 block of weights at tap (kx, ky) from input layer `layer` to output layer
    // `outLayer` (column i: input channel 4 layer + i; row r: output channel 4 outLayer + r), 0 beyond
    // either's channels.
    void KernelBlock(const NetOp& op, int inChannels, int outChannels, int outLayer, int layer, int kx, int ky,
                     float m[16]) const {
        for (int i = 0; i < 4; ++i)
            for (int r = 0; r < 4; ++r) {
                const int o = outLayer * 4 + r, c = layer * 4 + i;
                // Weights are stored as [out][kh][kw][in]. With a 3 x 3 kernel and 16 input
                // channels, output 1, row 0, column 2, input 5 is ((1 * 3 + 0) * 3 + 2) * 16 + 5 =
                // 181. Zeros past the channel counts keep unused channels out of the sum.
                m[i * 4 + r] = o < outChannels && c < inChannels
                                   ? W(op.weightOffset,
                                       ((static_cast<size_t>(o) * op.kernelH + ky) * op.kernelW + kx) * inChannels + c)
                                   : 0.0f;
            }
    }

    // The sampler name of a storage in the program being written, declared on first use.
    std::string Sampler(int storage) {
        // A storage read at several places of a program keeps one sampler. Program empties the
        // list between programs, so names do not carry over.
        for (const Binding& b : spec.bindings) {
            if (b.storage == storage) return b.sampler;
        }
        Binding b;
        b.storage = storage;
        // Gates and taps have a single layer and are plain 2D textures; maps and block sums are
        // array textures. The declaration and the fetch code have to agree on this.
        const bool gate = storage >= 0 && (plan.storages[static_cast<size_t>(storage)].kind == StorageKind::Gate ||
                                           plan.storages[static_cast<size_t>(storage)].kind == StorageKind::Taps);
        const bool plain = storage == Binding::kPicture || storage == Binding::kWeights || gate;
        // Numbered by how many bindings came before, which keeps the names apart: a map bound
        // third is t2, a gate bound fourth is g3.
        b.sampler = storage == Binding::kPicture   ? "picture"
                    : storage == Binding::kWeights ? "weights"
                                                   : (gate ? "g" : "t") + std::to_string(spec.bindings.size());
        decl << "uniform " << (plain ? "sampler2D " : "sampler2DArray ") << b.sampler << ";\n";
        spec.bindings.push_back(b);
        return b.sampler;
    }

    // A window's tap (kx, ky) from `origin`, its top-left texel in the stored map with the border
    // counted, in layer `layer`.
    static std::string WindowTexel(const Storage& s, const std::string& sampler, const std::string& origin, int kx, int ky,
                                   int layer) {
        // kPad is not added here, because the origin already contains it; MapTexel takes a
        // position without the border and adds it.
        const int x = kx + s.TileX(s.TileOf(layer));
        const int arrayLayer = s.ArrayLayerOf(layer);
        return "texelFetch(" + sampler + ", ivec3(" + origin + " + ivec2(" + std::to_string(x) + ", " + std::to_string(ky) +
               "), " + std::to_string(arrayLayer) + "), 0)";
    }

    // The texel of a map at `pos` (an ivec2 of its grid, the border not counted) in layer `layer`.
    std::string MapTexel(int storage, const std::string& pos, int layer) {
        const Storage& s = plan.storages[static_cast<size_t>(storage)];
        const int x = kPad + s.TileX(s.TileOf(layer));
        const int arrayLayer = s.ArrayLayerOf(layer);
        return "texelFetch(" + Sampler(storage) + ", ivec3(" + pos + " + ivec2(" + std::to_string(x) + ", " +
               std::to_string(kPad) + "), " + std::to_string(arrayLayer) + "), 0)";
    }

    // Texel coordinates of a resampled term at position `pos` of its grid, for textureLod.
    std::string ResampleCoord(const Term& t, const InputExpr& e, const std::string& pos) {
        const Storage& s = plan.storages[static_cast<size_t>(t.storage)];
        // A source 8 wide read on a grid 16 wide has a scale of 0.5: position 0 lands on 0.25 and
        // is raised to 0.5, position 1 lands on 0.75. The result then moves past the border and is
        // divided by the texture's size, as textureLod wants normalised coordinates.
        const double sx = static_cast<double>(s.width) / e.width, sy = static_cast<double>(s.height) / e.height;
        std::ostringstream c;
        // Half-pixel centres: the source texel centre is (p + 0.5) * scale, kept within the edge texels'
        // centres so the border never bleeds in.
        c << "((clamp((vec2(" << pos << ") + vec2(0.5)) * vec2(" << Num(sx) << ", " << Num(sy) << "), vec2(0.5), vec2("
          << Num(s.width - 0.5) << ", " << Num(s.height - 0.5) << ")) + vec2(" << Num(kPad + s.TileX(0)) << ", "
          << Num(kPad) << ")) * vec2("
          << Num(1.0 / s.TextureWidth()) << ", " << Num(1.0 / s.TextureHeight()) << "))";
        return c.str();
    }

    // Declares the resample coordinates of an expression's terms at `pos` into `body`.
    void ExprSetup(const InputExpr& e, const std::string& pos, const std::string& indent) {
        // ExprAt refers to these variables as r0 and r1, so this has to be written earlier in the
        // same scope and with the same position. The coordinates do not depend on the layer, so
        // one declaration serves each of them.
        for (int k = 0; k < e.count; ++k) {
            if (e.terms[k].resample) {
                body << indent << "vec2 r" << k << " = " << ResampleCoord(e.terms[k], e, pos) << ";\n";
            }
        }
    }

    // Gives the GLSL for one layer of an expression: a fetch per term, times the gate's texel for
    // that layer, joined by plus signs. It is not put in parentheses, so callers use it as a
    // complete right-hand side.
    std::string ExprAt(const InputExpr& e, const std::string& pos, int layer) {
        std::string s;
        for (int k = 0; k < e.count; ++k) {
            const Term& t = e.terms[k];
            std::string v;
            if (t.resample) {
                // Coordinates of the first tile; a layer in another one is that far to the right.
                const Storage& st = plan.storages[static_cast<size_t>(t.storage)];
                const std::string r = "r" + std::to_string(k);
                if (st.TileOf(layer) > 0) {
                    // The offset is in normalised coordinates like r itself, hence the division by
                    // the texture's width.
                    const double dx = static_cast<double>(st.TileX(st.TileOf(layer)) - st.TileX(0)) / st.TextureWidth();
                    v = "textureLod(" + Sampler(t.storage) + ", vec3(" + r + " + vec2(" + Num(dx) + ", 0.0), " +
                        Num(st.ArrayLayerOf(layer)) + "), 0.0)";
                } else {
                    // Relies on a layer of the first tile having its own number as array layer.
                    v = "textureLod(" + Sampler(t.storage) + ", vec3(" + r + ", " + Num(layer) + "), 0.0)";
                }
            } else {
                v = MapTexel(t.storage, pos, layer);
            }
            if (t.gate >= 0) v += " * texelFetch(" + Sampler(t.gate) + ", ivec2(" + std::to_string(layer) + ", 0), 0)";
            s += (k ? " + " : "") + v;
        }
        return s;
    }

    std::string Vec4(const float v[4]) {
        // Four equal values use the short constructor, which means the same and keeps the program
        // text smaller.
        if (v[0] == v[1] && v[1] == v[2] && v[2] == v[3]) return "vec4(" + Num(v[0]) + ")";
        return "vec4(" + Num(v[0]) + ", " + Num(v[1]) + ", " + Num(v[2]) + ", " + Num(v[3]) + ")";
    }
    // Columns are input channels, rows output channels; channels past the counts are zero.
    std::string Mat4(const float m[16]) {
        // GLSL fills a mat4 column by column, which matches the m[i * 4 + r] order that
        // KernelBlock and FollowerOutput write.
        std::string s = "mat4(";
        for (int i = 0; i < 16; ++i) s += (i ? ", " : "") + Num(m[i]);
        return s + ")";
    }
    // A block of zeros adds nothing, so callers leave its term out and, where no output layer
    // needs the texel, the fetch as well.
    static bool AllZero(const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (v[i] != 0.0f) return false;
        }
        return true;
    }

    // Bias of output layer `layer` (4 channels from `offset`, `count` channels in all).
    void Bias(int offset, int count, int layer, float out[4]) const {
        for (int r = 0; r < 4; ++r) {
            const int o = layer * 4 + r;
            out[r] = o < count ? W(offset, static_cast<size_t>(o)) : 0.0f;
        }
    }

    // Writes one program for `count` layers from `first`. The body functions fill spec, decl and
    // body side by side, since a sampler is declared when the body first needs it; the text is put
    // together afterwards.
    void Program(int passIndex, int first, int count) {
        const PlanPass& pass = plan.passes[static_cast<size_t>(passIndex)];
        spec = ProgramSpec{};
        spec.pass = passIndex;
        spec.firstLayer = first;
        spec.layerCount = count;
        decl.str("");
        body.str("");
        switch (pass.kind) {
            case PassKind::Conv: ConvBody(pass, first, count); break;
            case PassKind::Sums: SumsBody(pass, first, count); break;
            case PassKind::Gate: GateBody(pass); break;
        }
        std::ostringstream text;
        text << "#version 410 core\n" << decl.str();
        // What the fragment writes can differ from what it works out: taps squeeze the layers into
        // one output, and a follower adds its layers after the pass's own.
        const int outputs = pass.taps >= 0 ? 1
                            : pass.follower >= 0
                                ? count + plan.storages[static_cast<size_t>(pass.followerOutput)].layers
                                : count;
        // Replaces the count of layers worked out with the count of outputs written.
        spec.layerCount = outputs;
        for (int j = 0; j < outputs; ++j) text << "layout(location = " << j << ") out vec4 o" << j << ";\n";
        text << "\nvoid main()\n{\n" << body.str() << "}\n";
        spec.fragment = text.str();
        plan.programs.push_back(spec);
    }

    // Position of the fragment in the output's grid.
    void OutputPosition(const Storage& out, int first) {
        // Makes p the position in the model's grid, row 0 at the top, whatever the storage looks
        // like. For an output 4 rows high the bottom fragment gets row 3.
        if (out.kind == StorageKind::Output) {
            // The output runs the way up the picture does: its bottom row is the model's last.
            body << "    ivec2 p = ivec2(int(gl_FragCoord.x), " << out.height - 1 << " - int(gl_FragCoord.y));\n";
        } else if (out.kind == StorageKind::Taps) {
            // Taps have neither border nor tiles, so the pixel is the position.
            body << "    ivec2 p = ivec2(gl_FragCoord.xy);\n";
        } else {
            // The layers of one program lie in one tile, so the offset of the first holds for the
            // rest.
            const int x = kPad + out.TileX(out.TileOf(first));
            body << "    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(" << x << ", " << kPad << ");\n";
        }
    }

    // Sets accumulators a0, a1 and so on to the bias, adds the weighted input, then applies
    // activation, gate and residual in that order. The last step writes them out or hands them to
    // the taps or the follower.
    void ConvBody(const PlanPass& pass, int first, int count) {
        const NetOp& op = model.ops[pass.op];
        const Storage& out = plan.storages[static_cast<size_t>(pass.output)];
        const TensorShape& in = model.tensors[op.input0];
        const int outChannels = model.tensors[op.output].channels;
        const int inLayers = Layers(in.channels);
        decl << "// " << (op.kind == OpKind::Conv2D ? "convolution" : op.kind == OpKind::Depthwise ? "depthwise convolution" : "transposed convolution")
             << " " << op.kernelW << "x" << op.kernelH << " stride " << op.strideW << ", " << in.channels << " -> "
             << outChannels << " channels, output layers " << first << ".." << first + count - 1;
        if (pass.depthwise >= 0) {
            const NetOp& dw = model.ops[pass.depthwise];
            decl << ", of a depthwise " << dw.kernelW << "x" << dw.kernelH << " stride " << dw.strideW;
        }
        decl << "\n";
        OutputPosition(out, first);
        float b[4];
        for (int j = 0; j < count; ++j) {
            Bias(op.biasOffset, outChannels, first + j, b);
            body << "    vec4 a" << j << " = " << Vec4(b) << ";\n";
        }
        if (pass.picture) {
            // Asked for first because the call writes the sampler's declaration, which has to
            // stand above the pixel function that uses it.
            const std::string pic = Sampler(Binding::kPicture);
            // Positions outside the picture give zero, which takes the place of a stored map's
            // border when a window hangs over the edge.
            decl << "uniform vec4 region;\nuniform vec2 maxUV;\n";
            // The region's top (y1) is the model's row 0; straight colour, black where alpha is ~0.
            decl << "\nvec4 pixel(ivec2 q)\n{\n    vec2 f = (vec2(q) + vec2(0.5)) * vec2(" << Num(1.0 / in.width) << ", "
                 << Num(1.0 / in.height) << ");\n"
                 << "    vec2 uv = vec2(mix(region.x, region.z, f.x), mix(region.w, region.y, f.y)) * maxUV;\n"
                 << "    vec4 c = textureLod(" << pic << ", uv, 0.0);\n"
                 << "    vec3 rgb = c.a > 1e-4 ? min(c.rgb / c.a, vec3(1.0)) : vec3(0.0);\n"
                 << "    bool inside = q.x >= 0 && q.y >= 0 && q.x < " << in.width << " && q.y < " << in.height << ";\n"
                 << "    return inside ? vec4(rgb, 0.0) : vec4(0.0);\n}\n\n";
        }
        if (op.kind == OpKind::Conv2D) {
            const bool pointwise = !pass.picture && op.kernelH == 1 && op.kernelW == 1 && op.strideH == 1 && op.strideW == 1;
            // The window's top-left texel in the input grid, border not counted. With stride 2 and
            // padding 1, position 3 starts at 5, so a kernel 3 wide covers 5 to 7.
            body << "    ivec2 q = p * ivec2(" << op.strideW << ", " << op.strideH << ") - ivec2(" << op.padLeft << ", "
                 << op.padTop << ");\n    vec4 x;\n";
            // Only a 1x1 convolution can have a resized input, so other kernels need no
            // coordinates.
            if (pointwise) ExprSetup(pass.input, "q", "    ");
            if (pass.depthwise >= 0) {
                const NetOp& dw = model.ops[pass.depthwise];
                // Follows from p directly, because the 1x1 convolution around the depthwise has
                // stride 1. Unlike q, it counts the border, as WindowTexel expects.
                body << "    ivec2 d = p * ivec2(" << dw.strideW << ", " << dw.strideH << ") + ivec2(" << kPad - dw.padLeft
                     << ", " << kPad - dw.padTop << ");\n";
            }
            // Output layers are the innermost loop, so one texel is fetched once and used for each
            // output layer of the draw.
            for (int ky = 0; ky < op.kernelH; ++ky)
                for (int kx = 0; kx < op.kernelW; ++kx)
                    for (int l = 0; l < inLayers; ++l) {
                        const std::string tap = "q + ivec2(" + std::to_string(kx) + ", " + std::to_string(ky) + ")";
                        std::string fetch;
                        if (pass.depthwise >= 0) {
                            // This is a group of statements that set x, not an expression like the
                            // other cases, hence the two ways of writing it out below.
                            fetch = DepthwiseAt(pass, l);
                        } else if (pass.picture) {
                            fetch = "pixel(" + tap + ")";
                        } else if (pointwise) {
                            fetch = ExprAt(pass.input, "q", l);
                        } else {
                            // PlainMap has ensured that this is one stored map, so no resample
                            // variable can turn up in the text.
                            fetch = ExprAt(pass.input, "(" + tap + ")", l);
                        }
                        // The fetch is written ahead of the first block that is not zero, and just
                        // once per tap and input layer.
                        bool fetched = false;
                        for (int j = 0; j < count; ++j) {
                            float m[16];
                            KernelBlock(op, in.channels, outChannels, first + j, l, kx, ky, m);
                            if (AllZero(m, 16)) continue;
                            if (!fetched && pass.depthwise >= 0) {
                                body << fetch;
                            } else if (!fetched) {
                                body << "    x = " << fetch << ";\n";
                            }
                            fetched = true;
                            body << "    a" << j << " += " << Mat4(m) << " * x;\n";
                        }
                    }
        } else if (op.kind == OpKind::Depthwise) {
            // The border is counted here already, since WindowTexel adds no padding.
            body << "    ivec2 q = p * ivec2(" << op.strideW << ", " << op.strideH << ") + ivec2(" << kPad - op.padLeft
                 << ", " << kPad - op.padTop << ");\n";
            const std::string t = Sampler(pass.input.terms[0].storage);
            const Storage& src = plan.storages[static_cast<size_t>(pass.input.terms[0].storage)];
            for (int j = 0; j < count; ++j) {
                // Channels are not mixed, so an output layer reads the same layer of the input.
                const int l = first + j;
                for (int ky = 0; ky < op.kernelH; ++ky)
                    for (int kx = 0; kx < op.kernelW; ++kx) {
                        float w[4];
                        for (int r = 0; r < 4; ++r) {
                            const int c = l * 4 + r;
                            // Weights are stored as [kh][kw][channels]: with a 3 x 3 kernel and 16
                            // channels, row 1, column 0, channel 5 is (1 * 3 + 0) * 16 + 5 = 53.
                            w[r] = c < in.channels
                                       ? W(op.weightOffset, (static_cast<size_t>(ky) * op.kernelW + kx) * in.channels + c)
                                       : 0.0f;
                        }
                        if (AllZero(w, 4)) continue;
                        body << "    a" << j << " += " << Vec4(w) << " * " << WindowTexel(src, t, "q", kx, ky, l) << ";\n";
                    }
            }
        } else {
            // Kernel equal to the stride: each output texel takes one tap, chosen by its place in the
            // block. Every tap is worked out and one kept, as indexing a constant array by a value
            // that differs between fragments is slow to run on llvmpipe.
            const int taps = op.kernelH * op.kernelW;
            if (plan.storages[static_cast<size_t>(pass.input.terms[0].storage)].kind == StorageKind::Taps) {
                // For a 2 x 2 kernel at stride 2, output texel (5, 2) gives q = (2, 1) and k = (1,
                // 0), which is tap 1 and so v.y. The bias is already in a0, as the producer left
                // it out.
                body << "    ivec2 q = p / ivec2(" << op.strideW << ", " << op.strideH << ");\n"
                     << "    ivec2 k = p - q * ivec2(" << op.strideW << ", " << op.strideH << ");\n"
                     << "    vec4 v = texelFetch(" << Sampler(pass.input.terms[0].storage) << ", q, 0);\n"
                     << "    a0.x += ";
                static const char* const kChannel[] = {"v.x", "v.y", "v.z", "v.w"};
                // The order of taps, row by row, has to match the one TapsOutput packs them in.
                for (int tap = 0; tap + 1 < taps; ++tap) {
                    body << "k == ivec2(" << tap % op.kernelW << ", " << tap / op.kernelW << ") ? " << kChannel[tap] << " : ";
                }
                body << kChannel[taps - 1] << ";\n";
            } else {
                body << "    ivec2 q = p / ivec2(" << op.strideW << ", " << op.strideH << ");\n"
                     << "    ivec2 k = p - q * ivec2(" << op.strideW << ", " << op.strideH << ");\n"
                     << "    int tap = k.y * " << op.kernelW << " + k.x;\n";
                // The taps of a block read the same input texel, so one fetch per input layer is
                // enough.
                for (int l = 0; l < inLayers; ++l) {
                    body << "    vec4 x" << l << " = " << MapTexel(pass.input.terms[0].storage, "q", l) << ";\n";
                }
                for (int j = 0; j < count; ++j) {
                    for (int tap = 0; tap < taps; ++tap) {
                        const int ky = tap / op.kernelW, kx = tap % op.kernelW;
                        body << "    vec4 d" << j << "_" << tap << " = vec4(0.0)";
                        for (int l = 0; l < inLayers; ++l) {
                            float m[16];
                            KernelBlock(op, in.channels, outChannels, first + j, l, kx, ky, m);
                            if (!AllZero(m, 16)) body << "\n        + " << Mat4(m) << " * x" << l;
                        }
                        body << ";\n";
                    }
                    body << "    a" << j << " += ";
                    for (int tap = 0; tap + 1 < taps; ++tap) body << "tap == " << tap << " ? d" << j << "_" << tap << " : ";
                    body << "d" << j << "_" << taps - 1 << ";\n";
                }
            }
        }
        // The order matters, as the activation is not linear: it has to see the bare convolution,
        // the gate scales its result, and the residual is added unscaled. ConvPass absorbs
        // operators in this order alone.
        for (int j = 0; j < count; ++j) {
            const std::string a = "a" + std::to_string(j);
            if (pass.post != PostOp::None) body << "    " << a << " = " << Post(pass.post, a) << ";\n";
            if (pass.outGate >= 0) {
                body << "    " << a << " *= texelFetch(" << Sampler(pass.outGate) << ", ivec2(" << first + j << ", 0), 0);\n";
            }
            if (pass.residual >= 0) {
                body << "    " << a << " += " << MapTexel(pass.residual, "p", first + j) << ";\n";
            }
            // With taps the layers are intermediate values, and o0 belongs to TapsOutput.
            if (pass.taps < 0) body << "    o" << j << " = " << a << ";\n";
        }
        if (pass.taps >= 0) TapsOutput(pass, count);
        if (pass.follower >= 0) FollowerOutput(pass, count);
    }

    // The follower's layers from this pass's a0 .. a(count - 1), on outputs count, count + 1, ...
    void FollowerOutput(const PlanPass& pass, int count) {
        // Runs after activation, gate and residual, because the follower's input is the finished
        // tensor and not the bare sum.
        const NetOp& f = model.ops[pass.follower];
        const int inChannels = model.tensors[f.input0].channels, outChannels = model.tensors[f.output].channels;
        decl << "// then a convolution 1x1, " << inChannels << " -> " << outChannels << " channels, of its output\n";
        for (int j = 0; j < Layers(outChannels); ++j) {
            float b[4];
            Bias(f.biasOffset, outChannels, j, b);
            const std::string v = "f" + std::to_string(j);
            body << "    vec4 " << v << " = " << Vec4(b) << ";\n";
            for (int l = 0; l < count; ++l) {
                float m[16];
                for (int i = 0; i < 4; ++i)
                    for (int r = 0; r < 4; ++r) {
                        const int o = j * 4 + r, c = l * 4 + i;
                        // With a 1x1 kernel the index shrinks to output times input channels plus
                        // input.
                        m[i * 4 + r] = o < outChannels && c < inChannels
                                           ? W(f.weightOffset, static_cast<size_t>(o) * inChannels + c)
                                           : 0.0f;
                    }
                if (!AllZero(m, 16)) body << "    " << v << " += " << Mat4(m) << " * a" << l << ";\n";
            }
            if (pass.followerPost != PostOp::None) body << "    " << v << " = " << Post(pass.followerPost, v) << ";\n";
            // Continues after the pass's own outputs: with four of them, the follower's two layers
            // go to o4 and o5.
            body << "    o" << count + j << " = " << v << ";\n";
        }
    }

    // The taps of the transposed convolution that reads this pass's layers a0 .. a(count - 1), without
    // its bias (its own pass adds that), one channel each.
    void TapsOutput(const PlanPass& pass, int count) {
        const NetOp& t = model.ops[pass.taps];
        const int channels = model.tensors[t.input0].channels;
        body << "    o0 = vec4(";
        for (int tap = 0; tap < 4; ++tap) {
            body << (tap ? ",\n              " : "");
            const int ky = tap / t.kernelW, kx = tap % t.kernelW;
            bool any = false;
            // The test on the tap is part of the loop's condition, so a component beyond the
            // kernel's taps visits no layer and is written as 0.0.
            for (int l = 0; tap < t.kernelH * t.kernelW && l < count; ++l) {
                float w[4];
                for (int r = 0; r < 4; ++r) {
                    const int c = l * 4 + r;
                    // The transposed convolution has one output channel, so the output index is 0
                    // and falls out of the formula.
                    w[r] = c < channels ? W(t.weightOffset, (static_cast<size_t>(ky) * t.kernelW + kx) * channels + c) : 0.0f;
                }
                if (AllZero(w, 4)) continue;
                body << (any ? " + " : "") << "dot(" << Vec4(w) << ", a" << l << ")";
                any = true;
            }
            if (!any) body << "0.0";
        }
        body << ");\n";
    }

    // Statements that set x to layer `l` of a folded depthwise convolution's output at d, the
    // fragment's window origin in the stored input.
    std::string DepthwiseAt(const PlanPass& pass, int l) {
        const NetOp& dw = model.ops[pass.depthwise];
        const int channels = model.tensors[dw.input0].channels;
        const std::string t = Sampler(pass.input.terms[0].storage);
        const Storage& src = plan.storages[static_cast<size_t>(pass.input.terms[0].storage)];
        float b[4];
        Bias(dw.biasOffset, channels, l, b);
        // Starts from the depthwise's own bias; that of the 1x1 convolution is already in the
        // accumulators.
        std::string s = "    x = " + Vec4(b) + ";\n";
        for (int ky = 0; ky < dw.kernelH; ++ky)
            for (int kx = 0; kx < dw.kernelW; ++kx) {
                float w[4];
                for (int r = 0; r < 4; ++r) {
                    const int c = l * 4 + r;
                    w[r] = c < channels ? W(dw.weightOffset, (static_cast<size_t>(ky) * dw.kernelW + kx) * channels + c) : 0.0f;
                }
                if (AllZero(w, 4)) continue;
                s += "    x += " + Vec4(w) + " * " + WindowTexel(src, t, "d", kx, ky, l) + ";\n";
            }
        // Has to be applied before the 1x1 weights, since it cannot be moved past a matrix.
        if (pass.depthwisePost != PostOp::None) s += "    x = " + Post(pass.depthwisePost, "x") + ";\n";
        return s;
    }

    // Sums layers first .. first + count - 1 of `e` over lo <= p < hi into vec4s named prefix + j.
    // Where every term is a stored map (gated or not) and the area splits into 2x2 quads, one
    // bilinear sample at each quad's centre reads its four texels at once (weights of exactly 1/4).
    void SumLoop(const InputExpr& e, const std::string& lo, const std::string& hi, bool even, const std::string& prefix,
                 int first, int count) {
        // Both sizes have to be even, or the last column or row of samples would take in texels
        // beyond the map. The caller vouches for an even start.
        bool quads = even && e.width % 2 == 0 && e.height % 2 == 0;
        // A resized term is already a blend of texels at fractional positions, so a shared corner
        // would not average the right four.
        for (int k = 0; k < e.count; ++k) quads = quads && !e.terms[k].resample;
        const int step = quads ? 2 : 1;
        for (int j = 0; j < count; ++j) body << "    vec4 " << prefix << j << " = vec4(0.0);\n";
        body << "    for (int y = " << lo << ".y; y < " << hi << ".y; y += " << step << ") {\n"
             << "        for (int x = " << lo << ".x; x < " << hi << ".x; x += " << step << ") {\n"
             << "            ivec2 p = ivec2(x, y);\n";
        // Inside the loop, because the resample coordinates follow p.
        if (!quads) ExprSetup(e, "p", "            ");
        for (int j = 0; j < count; ++j) {
            body << "            " << prefix << j << " += ";
            if (!quads) {
                body << ExprAt(e, "p", first + j) << ";\n";
                continue;
            }
            for (int k = 0; k < e.count; ++k) {
                const Term& t = e.terms[k];
                const Storage& st = plan.storages[static_cast<size_t>(t.storage)];
                const int layer = first + j;
                // Texel p has its centre at p + 0.5, so p + 1 is the corner shared by the four
                // texels of the quad; kPad then steps over the border.
                const int x = kPad + 1 + st.TileX(st.TileOf(layer));
                const int arrayLayer = st.ArrayLayerOf(layer);
                body << (k ? " + " : "") << "textureLod(" << Sampler(t.storage) << ", vec3((vec2(p) + vec2(" << Num(x)
                     << ", " << Num(kPad + 1) << ")) * vec2(" << Num(1.0 / st.TextureWidth()) << ", "
                     << Num(1.0 / st.TextureHeight()) << "), " << Num(arrayLayer) << "), 0.0)";
                // The gate is the same for the whole map, so it can be applied to the average of
                // four texels just as well as to each one.
                if (t.gate >= 0) body << " * texelFetch(" << Sampler(t.gate) << ", ivec2(" << first + j << ", 0), 0)";
            }
            body << ";\n";
        }
        body << "        }\n    }\n";
        if (quads) {
            // A sample is the mean of its quad: texels 1, 2, 3 and 4 read as 2.5, and 2.5 * 4 = 10
            // is their sum. Once after the loop is enough for the total.
            for (int j = 0; j < count; ++j) body << "    " << prefix << j << " *= 4.0;\n";
        }
    }

    void SumsBody(const PlanPass& pass, int first, int count) {
        const InputExpr& e = pass.input;
        decl << "// block sums of " << e.width << "x" << e.height << "x" << e.channels << ", layers " << first << ".."
             << first + count - 1 << "\n";
        const Storage& out = plan.storages[static_cast<size_t>(pass.output)];
        // Fragment n covers the n-th block. There is no kPad here, as block sums have no border.
        // The end is cut at the map's edge, so a part block adds up just its own texels.
        body << "    ivec2 lo = (ivec2(gl_FragCoord.xy) - ivec2(" << out.TileX(out.TileOf(first)) << ", 0)) * ivec2(" << kSumBlock
             << ");\n"
             << "    ivec2 hi = min(lo + ivec2(" << kSumBlock << "), ivec2(" << e.width << ", " << e.height << "));\n";
        // Blocks start at multiples of kSumBlock, so quads line up with them only when that is
        // even.
        SumLoop(e, "lo", "hi", kSumBlock % 2 == 0, "s", first, count);
        for (int j = 0; j < count; ++j) body << "    o" << j << " = s" << j << ";\n";
    }

    // A gate runs on one texel, so its weights gain nothing from being constants in the code; in a
    // texture of the program's own, read in loops, they keep the program small, which saves llvmpipe
    // seconds of code generation per gate. Per output layer: its bias, then four columns per input layer.
    void GateBody(const PlanPass& pass) {
        // Works out h0, the input vector, from sums, a hidden result or the map itself, then runs
        // the layers as h1, h2 and so on.
        const int channels = pass.sums >= 0 ? plan.storages[static_cast<size_t>(pass.sums)].channels : pass.input.channels;
        decl << "// squeeze-excite gate: " << pass.fc.size() << " 1x1 layer(s) on ";
        if (pass.meanCount > 1) {
            decl << "the mean of " << channels << " channels over " << pass.meanCount << " texels";
        } else {
            decl << channels << " channels";
        }
        decl << "; fragment k gives output layer k\n";
        const int inLayers = Layers(channels);
        body << "    vec4 h0[" << inLayers << "];\n";
        const std::string scale = pass.meanCount > 1 ? " * " + Num(1.0 / pass.meanCount) : "";
        // Goes through the input layers in groups, each with its own loop and its own variable
        // prefix, m0_, m1_ and so on.
        for (int g = 0; g < inLayers; g += kLayersPerDraw) {
            const int n = std::min(kLayersPerDraw, inLayers - g);
            // Block sums are planned only for maps of more than one texel, so a count of 1 here
            // means the result of the hidden draw. It is a gate row, read by layer number.
            if (pass.sums >= 0 && pass.meanCount == 1) {
                for (int l = g; l < g + n; ++l) {
                    body << "    h0[" << l << "] = texelFetch(" << Sampler(pass.sums) << ", ivec2(" << l << ", 0), 0);\n";
                }
                continue;
            }
            const std::string prefix = "m" + std::to_string(g / kLayersPerDraw) + "_";
            if (pass.sums >= 0) {
                const Storage& sums = plan.storages[static_cast<size_t>(pass.sums)];
                for (int j = 0; j < n; ++j) body << "    vec4 " << prefix << j << " = vec4(0.0);\n";
                // Walks the blocks row by row with one counter: in a grid 3 wide, b = 4 is column
                // 1 of row 1.
                body << "    for (int b = 0; b < " << sums.width * sums.height << "; ++b) {\n        ivec2 at = ivec2(b % "
                     << sums.width << ", b / " << sums.width << ");\n";
                for (int j = 0; j < n; ++j) {
                    body << "        " << prefix << j << " += texelFetch(" << Sampler(pass.sums) << ", ivec3(at + ivec2("
                         << sums.TileX(sums.TileOf(g + j)) << ", 0), " << sums.ArrayLayerOf(g + j) << "), 0);\n";
                }
                body << "    }\n";
            } else {
                // Starting at 0 makes the start even, so SumLoop has just the map's size and terms
                // to check.
                SumLoop(pass.input, "ivec2(0)", "ivec2(" + std::to_string(pass.input.width) + ", " +
                        std::to_string(pass.input.height) + ")", true, prefix, g, n);
            }
            for (int j = 0; j < n; ++j) body << "    h0[" << g + j << "] = " << prefix << j << scale << ";\n";
        }
        const std::string w = Sampler(Binding::kWeights);
        int prevLayers = inLayers;
        for (size_t f = 0; f < pass.fc.size(); ++f) {
            const FcLayer& fc = pass.fc[f];
            const bool last = f + 1 == pass.fc.size();
            const int outLayers = Layers(fc.outChannels);
            // Where this layer starts in the weight row, in texels of four floats. Layers lie one
            // after another, so it has to be taken before anything is added.
            const int base = static_cast<int>(spec.weights.size() / 4);
            // Texels per output layer: with 4 input layers, 1 + 4 * 4 = 17, so output layer 2
            // starts 34 texels after base. The shader text below repeats this layout, and the two
            // must change together.
            const int stride = 1 + 4 * prevLayers;
            for (int j = 0; j < outLayers; ++j) {
                float b[4];
                Bias(fc.biasOffset, fc.outChannels, j, b);
                spec.weights.insert(spec.weights.end(), b, b + 4);
                for (int l = 0; l < prevLayers; ++l)
                    for (int i = 0; i < 4; ++i)
                        for (int r = 0; r < 4; ++r) {
                            const int o = j * 4 + r, c = l * 4 + i;
                            // Written column by column, four outputs per input channel, so that
                            // four texels in a row make a mat4.
                            spec.weights.push_back(o < fc.outChannels && c < fc.inChannels
                                                       ? W(fc.weightOffset, static_cast<size_t>(o) * fc.inChannels + c)
                                                       : 0.0f);
                        }
            }
            // Every layer of the ones before the last; of the last, only this fragment's.
            const std::string in = "h" + std::to_string(f), out = "h" + std::to_string(f + 1);
            // A fragment needs one layer of the final result, so j is its own column; the bare
            // brace pairs with the closing one that the loop would have. Earlier layers are worked
            // out whole, because the next one reads each of their values.
            if (last) {
                body << "    int j = int(gl_FragCoord.x);\n    {\n";
            } else {
                body << "    vec4 " << out << "[" << outLayers << "];\n"
                     << "    for (int j = 0; j < " << outLayers << "; ++j) {\n";
            }
            body << "        int t = " << base << " + j * " << stride << ";\n"
                 << "        vec4 a = texelFetch(" << w << ", ivec2(t, 0), 0);\n"
                 << "        for (int l = 0; l < " << prevLayers << "; ++l) {\n"
                 << "            int c = t + 1 + 4 * l;\n"
                 << "            a += mat4(texelFetch(" << w << ", ivec2(c, 0), 0), texelFetch(" << w << ", ivec2(c + 1, 0), 0),\n"
                 << "                      texelFetch(" << w << ", ivec2(c + 2, 0), 0), texelFetch(" << w
                 << ", ivec2(c + 3, 0), 0)) * " << in << "[l];\n"
                 << "        }\n";
            if (last) {
                body << "        o0 = " << Post(fc.post, "a") << ";\n    }\n";
            } else {
                body << "        " << out << "[j] = " << Post(fc.post, "a") << ";\n    }\n";
            }
            // The next layer's input is this one's output, which also sets its stride.
            prevLayers = outLayers;
        }
        // The weights lie in a single row of texels, and the total is known only after the last
        // layer.
        if (spec.weights.size() / 4 > 16384) Fail("a gate with more weights than a texture row holds");
    }

    const NetModel& model;
    NetPlan& plan;
    // The program being written; Program resets it, and the body functions add its bindings and
    // weights.
    ProgramSpec spec;
    // Text that goes above main: notes, uniforms and the pixel function.
    std::ostringstream decl;
    // The statements of main.
    std::ostringstream body;
};

}  // namespace

// Starts from an empty plan, so an object can be built again. On success the plan keeps a pointer
// to netModel, which therefore has to outlive it.
bool NetPlan::Build(const NetModel& netModel, std::string* error) {
    *this = NetPlan{};
    try {
        Planner(netModel, *this).Run();
        Writer(netModel, *this).Run();
        return true;
    } catch (const std::exception& e) {
        // The error pointer may be null. After the message is copied the half-made plan is
        // cleared, so a failed build leaves no passes or programs behind.
        if (error) *error = e.what();
        *this = NetPlan{};
        return false;
    }
}

}  // namespace alpha::net
