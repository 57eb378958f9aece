#pragma once

#include <string>
#include <vector>

struct EffectSpec;

namespace CLI {
class App;
}

struct InfoOptions {
    std::string plugin;
    bool json = false;
    bool noInstance = false;
};

// fxhost info [PLUGIN] [--json] [--no-instance]
void AddInfoCommand(CLI::App& app, InfoOptions& options);
int RunInfo(const InfoOptions& options);
// fxhost info --fx PLUGIN [--fx PLUGIN ...]: each effect of the chain in order (JSON: an array).
int RunInfoChain(const InfoOptions& options, const std::vector<EffectSpec>& chain);
