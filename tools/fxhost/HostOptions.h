#pragma once

#include "hostkit/MatteSource.h"

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI
class HostRenderer;
class ParamTable;

// The render options of a complete host: the second input of a mixer, a length in seconds,
// held event buttons, a generated spectrum for audio buffers, and saving the values as a preset.
struct HostOptions {
    std::vector<std::string> inputs;  // every --in, in order
    std::string input2;
    double duration = 0.0;  // seconds; 0 = not given
    std::vector<std::string> holds;
    std::string fft;
    std::string savePreset;
};

// --matte and its settings, as the user gave them.
struct MatteOptions {
    std::string source;
    std::string learn = std::to_string(MatteSettings{}.learnFrames);  // N frames sampled, or FROM-TO
    std::string plate;
    double threshold = MatteSettings{}.threshold;
    std::string shadows = "drop";
    int clean = MatteSettings{}.clean;
    bool preview = false;
    std::vector<std::string> bgOptions;  // the background subtraction's options that were given
    // person: where the network looks and how its matte is finished (Qor Alpha's parameters).
    bool regionGiven = false, followGiven = false, refineGiven = false, smoothGiven = false;
    double regionX = 0.5, regionY = 0.5, regionSize = 1.0;
    double follow = 0.0, refine = 1.0, smooth = 0.5;
};
void AddMatteOptions(CLI::App* command, MatteOptions& options, bool withPreview);
// Checks the options; exit code kExitOk (settings filled; kind None without --matte) or kExitUsage.
int CheckMatteOptions(const MatteOptions& options, MatteSettings* settings);
// Puts the matte in front of the source. tell: print what the user should know (once per job).
// Exit code kExitOk, kExitUsage (a missing matte file, an unknown colour) or kExitRuntime.
int ApplyMatte(std::unique_ptr<FrameSource>* source, const std::string& inputPath, const MatteSettings& settings,
               bool tell);

// The sample rate the host reports (code 40) and generates --fft spectra for.
constexpr unsigned kHostSampleRate = 48000;
// Output size of a generator when neither --size nor an input gives one.
constexpr int kGeneratorWidth = 1280;
constexpr int kGeneratorHeight = 720;

// Every number option of every command takes decimal text only (CLI11 would read 0x10 as hex).
void RequireDecimalNumbers(CLI::App& app);
// Frame rates ffmpeg and the encoders take from us, for --fps and --retime.
bool FrameRateInRange(double fps);
constexpr const char* kFrameRateRange = "from 1/1001 (0.000999) to 1000 frames per second";
// The host clock's settings as the plugin accepts them; kExitUsage after the message when not.
int CheckClockOptions(double fps, double bpm, double time);

// The plugin argument every command takes: positional as before, or --plugin PATH.
CLI::Option* AddPluginOption(CLI::App* command, std::string& plugin);
// --in given once or twice: the second time is the mixer's second input. TakeInputs moves them
// into place after parsing (exit code kExitOk, or kExitUsage for more than two).
CLI::Option* AddInputOptions(CLI::App* command, HostOptions& options, const char* help);
int TakeInputs(HostOptions& options, std::string* input);
void AddHostOptions(CLI::App* command, HostOptions& options);

// An empty plugin argument becomes the plugin that ships beside the tool. Exit code: kExitOk,
// or kExitUsage after printing where it looked.
int ResolvePluginArgument(std::string* plugin);
// A --preset that names no file is looked up by name in the preset folders.
int ResolvePresetArgument(std::string* preset);
// Checks --hold and --fft against the instance's table and hands them to the renderer.
int ApplyHostOptions(const HostOptions& options, const ParamTable& table, HostRenderer& renderer);
// Whether the plugin at path takes no input at all (a generator); false when it cannot be loaded.
bool PluginTakesNoInput(const std::string& plugin);
// Whether --save-preset may write path: its folder exists, and an existing file there is a regular
// file replaced only with -y, as outputs are. Exit code kExitOk or kExitUsage after the message.
int CheckSavePresetTarget(const std::string& path, bool overwrite);

// fxhost presets: the shipped presets with their descriptions.
void AddPresetsCommand(CLI::App& app);
int RunPresets();
