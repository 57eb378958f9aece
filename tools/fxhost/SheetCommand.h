#pragma once

#include "ChainOptions.h"
#include "HostOptions.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

struct SheetOptions {
    std::string plugin;
    std::string input;
    std::string output;
    std::string size;  // cell size "WxH"
    std::string rows;  // "NAME" or "NAME=v1,v2,..."
    std::string cols;
    int frames = 1;
    std::string start;  // the cells' first frame: seconds or frames ("75f")
    std::string at;     // the frame every cell shows, the others rendered before it
    double fps = 30.0;
    double time = 0.0;
    double bpm = 120.0;
    std::string preset;
    bool quiet = false;
    bool overwrite = false;
    std::vector<std::string> sets;
    MatteOptions matte;
    // The effects in order; --rows and --cols vary the last one.
    std::vector<EffectSpec> chain;
};

// fxhost sheet PLUGIN --in INPUT --out SHEET.png [--rows NAME[=v,...]] [--cols NAME[=v,...]]
//                     [--size WxH] [--frames N] [--start T | --at T] [--fps F] [--time T] [--bpm B] [--preset FILE]
//                     [--set NAME=VALUE ...] [--quiet] [-y]
void AddSheetCommand(CLI::App& app, SheetOptions& options);
int RunSheet(const SheetOptions& options);
