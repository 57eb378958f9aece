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
    int frames = 1;
    double fps = 60.0;
    double time = 0.0;
    double bpm = 120.0;
    int pad = 0;
    std::vector<std::string> sets;
};

// fxhost render PLUGIN --in IMAGE.png --out OUT.png [--size WxH] [--frames N] [--fps F]
//                      [--time T] [--bpm B] [--pad N] [--set NAME=VALUE ...]
void AddRenderCommand(CLI::App& app, RenderOptions& options);
int RunRender(const RenderOptions& options);
