#pragma once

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

// The sample rate the host reports (code 40) and generates --fft spectra for.
constexpr unsigned kHostSampleRate = 48000;
// Output size of a generator when neither --size nor an input gives one.
constexpr int kGeneratorWidth = 1280;
constexpr int kGeneratorHeight = 720;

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
// Writes the values of this command line (--preset, then --set) to options.savePreset.
int SaveCommandLinePreset(const std::string& plugin, const std::string& preset, const std::vector<std::string>& sets,
                          const std::string& path);

// fxhost presets: the shipped presets with their descriptions.
void AddPresetsCommand(CLI::App& app);
int RunPresets();
