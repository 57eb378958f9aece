// Every GLSL text the person network's passes compile, for both real models, passes the reference
// compiler; and the plan folds the graph into the passes it should.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "alpha/net/NetModel.h"
#include "alpha/net/NetPlan.h"

namespace {

using alpha::net::NetPlan;
using alpha::net::PassKind;

bool HaveValidator() { return std::system("glslangValidator --version > /dev/null 2>&1") == 0; }

// One validator run for all texts of a model: it prints each file's name before its messages.
void ValidateAll(const NetPlan& plan, const char* name) {
    std::string pattern = testing::TempDir() + "alpha_glsl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern + "/";
    std::string command = "glslangValidator";
    std::vector<std::string> paths;
    for (size_t i = 0; i < plan.programs.size(); ++i) {
        paths.push_back(dir + name + std::to_string(i) + ".frag");
        std::ofstream(paths.back(), std::ios::binary) << plan.programs[i].fragment;
        command += " '" + paths.back() + "'";
    }
    const std::string logPath = dir + "log";
    const int status = std::system((command + " > '" + logPath + "' 2>&1").c_str());
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << name << ":\n" << log.substr(0, 4000);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log.substr(0, 4000);
    for (const auto& p : paths) std::remove(p.c_str());
    std::remove(logPath.c_str());
    rmdir(dir.c_str());
}

TEST(PersonNetPrograms, EveryTextOfBothModelsCompiles) {
    if (!HaveValidator()) GTEST_SKIP() << "glslangValidator is not installed (scripts/install-deps.sh installs it)";
    for (const auto* model : {&alpha::net::SquareModel(), &alpha::net::LandscapeModel()}) {
        NetPlan plan;
        std::string error;
        ASSERT_TRUE(plan.Build(*model, &error)) << error;
        ValidateAll(plan, model->name);
    }
}

// Every activation, gate, residual add and resize folds into a convolution or a gate: the passes are
// the 43 convolutions less the 19 squeeze-excite layers (two in each of nine, one in the head's),
// 11 depthwise less the 2 without a gate (worked out inside the projection after them), the transposed one,
// less the 1x1 after the stem (worked out in the stem's draw), and for each of the 10 means a gate (two for the five of 96 or 128
// channels: their first layer runs once for all draws of the second), after block sums where the map
// is larger than 16 x 16 (the four of the decoder and the first block).
TEST(PersonNetPrograms, GraphFoldsIntoConvolutionsAndGates) {
    for (const auto* model : {&alpha::net::SquareModel(), &alpha::net::LandscapeModel()}) {
        NetPlan plan;
        std::string error;
        ASSERT_TRUE(plan.Build(*model, &error)) << error;
        int conv = 0, sums = 0, gates = 0;
        for (const auto& pass : plan.passes) {
            conv += pass.kind == PassKind::Conv;
            sums += pass.kind == PassKind::Sums;
            gates += pass.kind == PassKind::Gate;
        }
        EXPECT_EQ(conv, 43 - 19 + 11 - 2 + 1 - 1) << model->name;
        EXPECT_EQ(sums, 4) << model->name;
        EXPECT_EQ(gates, 10 + 5) << model->name;
        std::printf("%s: %zu passes, %zu programs\n", model->name, plan.passes.size(), plan.programs.size());
    }
}

}  // namespace
