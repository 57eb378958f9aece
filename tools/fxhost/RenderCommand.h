#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct RenderOptions {
    std::string plugin;
    std::string input;
    std::string output;
    std::string size;  // "WxH"; empty = the input's size
    int frames = 0;
    bool framesGiven = false;
    double fps = 30.0;
    bool fpsGiven = false;
    double time = 0.0;
    double bpm = 120.0;
    int pad = 0;
    std::string codec;
    std::string preset;
    bool quiet = false;
    bool checkState = false;
    std::vector<std::string> sets;
};

// fxhost render PLUGIN --in INPUT --out OUTPUT [--size WxH] [--frames N] [--fps F] [--time T]
//                      [--bpm B] [--pad N] [--codec C] [--preset FILE] [--set NAME=VALUE ...] [--quiet] [--check-state]
void AddRenderCommand(CLI::App& app, RenderOptions& options);
int RunRender(const RenderOptions& options);

// Shared with the sheet command: the --in help text.
extern const char* const kInputHelp;
