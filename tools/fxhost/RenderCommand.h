#pragma once

#include "ChainOptions.h"
#include "HostOptions.h"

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
    double retime = 0.0;  // play the frames at this rate: a speed change
    bool retimeGiven = false;
    double time = 0.0;
    double bpm = 120.0;
    int pad = 0;
    std::string codec;
    std::string preset;
    bool quiet = false;
    bool checkState = false;
    std::vector<std::string> sets;
    bool wallClock = false;
    bool overwrite = false;
    bool noOverwrite = false;
    bool noAudio = false;
    bool allowMissing = false;
    int crf = -1;
    std::string bitrate;
    std::string encoderPreset;
    std::string pixFmt;
    std::string ffmpegArgs;
    std::string start;     // seconds or frames ("75f")
    std::string duration;  // seconds or frames
    std::string at;        // one frame at this time
    long long startNumber = -1;
    std::string outStartNumber;  // an output sequence's first number, or "source"
    std::string preroll;         // seconds or frames warmed up before --start; empty: by the settings
    HostOptions host;
    MatteOptions matte;
    // The effects in order (filled before RunRender: the --fx chain, else the plugin alone).
    std::vector<EffectSpec> chain;
};

// fxhost render [PLUGIN] [--in INPUT [--in2 INPUT]] --out OUTPUT [--size WxH] [--frames N] [--fps F | --retime F]
//               [--time T] [--bpm B] [--pad N] [--codec C] [--preset NAME|FILE] [--set NAME=VALUE ...]
//               [--hold EVENT ...] [--fft sine:FREQ] [--save-preset FILE] [--quiet]
//               [--start T] [--duration T] [--at T] [--start-number N] [--out-start-number N|source]
//               [--preroll T] [-y] [--no-audio] [--allow-missing]
//               [--crf N] [--bitrate B] [--encoder-preset P] [--pix-fmt F] [--ffmpeg-args "..."]
//               [--wall-clock] [--check-state]
void AddRenderCommand(CLI::App& app, RenderOptions& options);
int RunRender(const RenderOptions& options);

// Shared with the sheet command: the --in help text.
extern const char* const kInputHelp;
