// The person network's graph evaluated on the CPU in double precision, operator by operator, from the
// same model data the plugin embeds: the reference the GPU passes are measured against.
#pragma once

#include <cstddef>
#include <vector>

#include "alpha/net/NetModel.h"

namespace alphatest {

struct CpuTensor {
    int height = 0, width = 0, channels = 0;
    std::vector<double> values;  // row 0 at the top of the picture, then columns, then channels

    CpuTensor() = default;
    CpuTensor(int h, int w, int c) : height(h), width(w), channels(c), values(static_cast<std::size_t>(h) * w * c, 0.0) {}
    double& At(int y, int x, int c) { return values[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
    double At(int y, int x, int c) const { return values[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
};

// Every tensor of the graph after running it on `input` (the model's input tensor); unused ones stay empty.
std::vector<CpuTensor> RunCpu(const alpha::net::NetModel& model, const CpuTensor& input);

}  // namespace alphatest
