// Reads the part of a TensorFlow Lite model file (a FlatBuffer, schema version 3) that the person
// network uses: the first subgraph's tensors and operators, the constant buffers, the operator codes.
// float16 constants behind DEQUANTIZE become float weights; the graph comes out as alpha::net ops.
// Every offset is checked against the file's size, so a truncated or corrupted file is an error
// (std::runtime_error with what was wrong), never a read outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alpha/net/NetModel.h"

namespace alpha::net::gen {

struct ReadModel {
    std::vector<TensorShape> tensors;
    std::vector<std::string> tensorNames;
    std::vector<NetOp> ops;
    std::vector<float> weights;
    int input = -1, output = -1;
};

ReadModel ReadTflite(const std::vector<std::uint8_t>& file);

// The file's bytes; throws with the path when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace alpha::net::gen
