/*
 * Declares the info command: parsing fills InfoOptions, which RunInfo then reads to print.
 */
#pragma once

#include <string>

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
