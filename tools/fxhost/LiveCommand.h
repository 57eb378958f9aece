#pragma once

#include "ChainOptions.h"
#include "HostOptions.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct LiveOptions {
    std::string plugin;  // empty: the plugin built next to fxhost
    std::string input = "demo:figure";
    std::string input2;  // a mixer's second input (its source layer)
    std::string size;    // window size "WxH"; empty = the input's size, at most 1280x720
    double fps = 30.0;
    double bpm = 120.0;
    std::string preset;
    std::vector<std::string> sets;
    std::string saveDir = ".";
    bool noHud = false;
    MatteOptions matte;
    // The effects in order (filled before RunLive: the --fx chain, else the plugin alone).
    std::vector<EffectSpec> chain;
};

// fxhost live [PLUGIN] [--in INPUT] [--size WxH] [--fps F] [--bpm B] [--preset FILE]
//             [--set NAME=VALUE ...] [--save-dir DIR] [--no-hud]
// A window that runs the plugin on every displayed frame, tuned from the keyboard.
void AddLiveCommand(CLI::App& app, LiveOptions& options);
int RunLive(const LiveOptions& options);
