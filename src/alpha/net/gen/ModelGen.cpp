// Build-time generator: reads the two .tflite files and writes a C++ source that defines
// alpha::net::SquareModel() and LandscapeModel() with their ops and weights as constants.
//   modelgen OUT.cpp SQUARE.tflite LANDSCAPE.tflite
//   modelgen --list MODEL.tflite       (prints the graph, for a developer)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "alpha/net/gen/TfliteReader.h"

namespace {

using alpha::net::Activation;
using alpha::net::OpKind;
using alpha::net::gen::ReadModel;

// The name is pasted after "OpKind::" in the generated source, so each string must spell its
// enumerator exactly. A kind without a case here comes out as "?", which stops the generated file
// from compiling.
const char* KindName(OpKind kind) {
    switch (kind) {
        case OpKind::Conv2D: return "Conv2D";
        case OpKind::Depthwise: return "Depthwise";
        case OpKind::TransposeConvBias: return "TransposeConvBias";
        case OpKind::Add: return "Add";
        case OpKind::Mul: return "Mul";
        case OpKind::GlobalMean: return "GlobalMean";
        case OpKind::ResizeBilinear: return "ResizeBilinear";
        case OpKind::HardSwish: return "HardSwish";
        case OpKind::Relu: return "Relu";
        case OpKind::Logistic: return "Logistic";
    }
    return "?";
}

// Same rule as KindName: Emit writes the result after "Activation::", so the spelling must match
// the enumerator.
const char* ActivationName(Activation a) {
    switch (a) {
        case Activation::None: return "None";
        case Activation::Relu: return "Relu";
        case Activation::Relu6: return "Relu6";
    }
    return "?";
}

// Uses input0 and output directly as indices into m.tensors, which holds under the dense numbering
// of ReadTflite. A negative input1 means the operator has one picture input, so it is left out of
// the line.
void List(const ReadModel& m) {
    for (std::size_t i = 0; i < m.ops.size(); ++i) {
        const auto& op = m.ops[i];
        const auto& in = m.tensors[static_cast<std::size_t>(op.input0)];
        const auto& out = m.tensors[static_cast<std::size_t>(op.output)];
        std::printf("%3zu %-18s t%d(%dx%dx%d)", i, KindName(op.kind), op.input0, in.height, in.width, in.channels);
        if (op.input1 >= 0) std::printf(" t%d", op.input1);
        std::printf(" -> t%d(%dx%dx%d) k%dx%d s%d pad%d,%d %s\n", op.output, out.height, out.width, out.channels,
                    op.kernelH, op.kernelW, op.strideH, op.padTop, op.padLeft, ActivationName(op.activation));
    }
    std::printf("input t%d, output t%d, %zu weights\n", m.input, m.output, m.weights.size());
}

// Both models go into one generated file and so share one unnamed namespace; id keeps their array
// names apart (kSquareOps, kLandscapeOps).
void Emit(std::ostream& out, const ReadModel& m, const std::string& id, const std::string& name,
          const std::string& function) {
    out << "namespace {\n\nconst TensorShape k" << id << "Tensors[] = {\n";
    for (const auto& t : m.tensors) out << "    {" << t.height << ", " << t.width << ", " << t.channels << "},\n";
    out << "};\n\nconst NetOp k" << id << "Ops[] = {\n";
    for (const auto& op : m.ops) {
        // The initialisers are positional: this order must follow the member order of NetOp, as
        // the shapes above follow TensorShape and the return statement below follows NetModel.
        out << "    {OpKind::" << KindName(op.kind) << ", " << op.input0 << ", " << op.input1 << ", " << op.output << ", "
            << op.kernelH << ", " << op.kernelW << ", " << op.strideH << ", " << op.strideW << ", " << op.padTop << ", "
            << op.padLeft << ", Activation::" << ActivationName(op.activation) << ", " << op.weightOffset << ", "
            << op.biasOffset << "},\n";
    }
    // Hexadecimal float literals keep every weight exact.
    out << "};\n\nconst float k" << id << "Weights[] = {\n";
    // Widening a float to double is exact, and its %a text (for instance 0x1p-1 for 0.5) fits well
    // within 64 characters.
    char text[64];
    for (std::size_t i = 0; i < m.weights.size(); ++i) {
        std::snprintf(text, sizeof text, "%a,", static_cast<double>(m.weights[i]));
        // Eight weights to a line: those at index 7, 15, 23 and so on end it.
        out << text << ((i % 8 == 7) ? "\n" : " ");
    }
    // The arrays are emitted with their lengths beside them because the model receives them as
    // bare names. The static inside the function gives callers a reference that stays valid.
    out << "};\n\n}  // namespace\n\nconst NetModel& " << function << "() {\n    static const NetModel model{\""
        << name << "\", k" << id << "Tensors, " << m.tensors.size() << ", k" << id << "Ops, " << m.ops.size() << ", k"
        << id << "Weights, " << m.weights.size() << ", " << m.input << ", " << m.output << "};\n    return model;\n}\n\n";
}

}  // namespace

// Exit codes for the build: 0 on success, 1 when reading, converting or writing throws, 2 for
// wrong arguments.
int main(int argc, char** argv) {
    try {
        using alpha::net::gen::ReadFileBytes;
        using alpha::net::gen::ReadTflite;
        if (argc == 3 && std::string(argv[1]) == "--list") {
            List(ReadTflite(ReadFileBytes(argv[2])));
            return 0;
        }
        if (argc != 4) {
            std::cerr << "usage: modelgen OUT.cpp SQUARE.tflite LANDSCAPE.tflite | modelgen --list MODEL.tflite\n";
            return 2;
        }
        // Both models are read and checked before the output is touched, so a bad model file
        // leaves an existing generated source as it was.
        const ReadModel square = ReadTflite(ReadFileBytes(argv[2]));
        const ReadModel landscape = ReadTflite(ReadFileBytes(argv[3]));
        std::ostringstream out;
        out << "// Generated at build time from the person network's model files; not to be edited.\n"
               "#include \"alpha/net/NetModel.h\"\n\nnamespace alpha::net {\n\n";
        Emit(out, square, "Square", "square", "SquareModel");
        Emit(out, landscape, "Landscape", "landscape", "LandscapeModel");
        out << "}  // namespace alpha::net\n";
        // Written beside and renamed, so an interrupted run never leaves half a source behind.
        const std::string path = argv[1];
        // The temporary name only adds a suffix, so it lies in the same directory and the rename
        // does not have to cross file systems.
        const std::string part = path + ".part";
        {
            // Binary mode keeps the line ends as written on every platform. The inner scope closes
            // the file before it is renamed.
            std::ofstream file(part, std::ios::binary | std::ios::trunc);
            file << out.str();
            if (!file) throw std::runtime_error("cannot write " + part);
        }
        if (std::rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + part + " to " + path);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "modelgen: error: " << e.what() << "\n";
        return 1;
    }
}
