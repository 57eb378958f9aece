#include "HostOptions.h"

#include "CliSupport.h"
#include "hostkit/FftSignal.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PluginLocator.h"
#include "hostkit/PluginSession.h"
#include "hostkit/Preset.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

CLI::Option* AddPluginOption(CLI::App* command, std::string& plugin) {
    return command->add_option("plugin,--plugin", plugin,
                               "Plugin library (.so); default: the Qor Dotweaver plugin that ships beside fxhost");
}

CLI::Option* AddInputOptions(CLI::App* command, HostOptions& options, const char* help) {
    return command->add_option("--in", options.inputs, std::string(help) + ". Give --in twice (or --in2) for a mixer's second input")
        ->type_name("INPUT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

int TakeInputs(HostOptions& options, std::string* input) {
    if (options.inputs.size() > 2 || (options.inputs.size() == 2 && !options.input2.empty()))
        return Fail(kExitUsage, "more than two inputs given; a mixer takes --in (destination) and --in2 (source)");
    if (!options.inputs.empty()) *input = options.inputs[0];
    if (options.inputs.size() == 2) options.input2 = options.inputs[1];
    return kExitOk;
}

void AddHostOptions(CLI::App* command, HostOptions& o) {
    command->add_option("--in2", o.input2,
                        "Second input of a mixer (its source layer; --in is the destination below it). It is scaled to "
                        "the first input's size, and when it is shorter its last frame holds");
    command->add_option("--hold", o.holds, "Keep an event parameter pressed for the whole render (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--fft", o.fft,
                        "Fill the plugin's spectrum buffers with a test signal: sine:FREQ[,FREQ...] (Hz), e.g. sine:440");
    command->add_option("--save-preset", o.savePreset,
                        "Also write this command line's --preset and --set values to a preset file (JSON)");
}

int ResolvePluginArgument(std::string* plugin) {
    if (!plugin->empty()) return kExitOk;
    *plugin = FindDefaultPlugin();
    if (!plugin->empty()) return kExitOk;
    std::string looked;
    for (const std::string& candidate : DefaultPluginCandidates()) looked += "\n  " + candidate;
    return Fail(kExitUsage, "no plugin given and none found beside fxhost; give one with --plugin PATH. Looked in:" +
                                looked);
}

int ResolvePresetArgument(std::string* preset) {
    // A path is left as it is, so that a missing file is reported as one.
    if (preset->empty() || FileExists(*preset) || preset->find_first_of("/\\") != std::string::npos) return kExitOk;
    const std::string found = FindPreset(*preset);
    if (!found.empty()) {
        *preset = found;
        return kExitOk;
    }
    std::string names;
    for (const PresetEntry& e : ListPresets()) names += (names.empty() ? "" : ", ") + e.name;
    return Fail(kExitUsage, "preset '" + *preset + "' is neither a file nor a shipped preset; presets are: " +
                                (names.empty() ? "(none found)" : names));
}

int ApplyHostOptions(const HostOptions& o, const ParamTable& table, HostRenderer& renderer) {
    for (const std::string& name : o.holds) {
        const ParamInfo* p = table.Find(name);
        if (!p) return Fail(kExitUsage, "--hold: unknown parameter '" + name + "'; parameters are: " + table.ListNames());
        if (!p->IsEvent()) return Fail(kExitUsage, "--hold: '" + p->name + "' is a " + p->KindName() + ", not an event");
        renderer.SetEventHeld(p->index, true);
    }
    renderer.SetSampleRate(kHostSampleRate);
    if (o.fft.empty()) return kExitOk;
    FftSignal signal;
    std::string error;
    if (!FftSignal::Parse(o.fft, &signal, &error)) return Fail(kExitUsage, error);
    bool any = false;
    for (const ParamInfo& p : table.Params()) {
        if (!p.IsBuffer() || p.usage != ffgl::FF_USAGE_FFT) continue;
        renderer.SetBuffer(p.index, signal.Spectrum(p.elementCount, kHostSampleRate));
        any = true;
    }
    if (!any) Warn("--fft: the plugin has no spectrum buffer; the signal is not sent");
    return kExitOk;
}

bool PluginTakesNoInput(const std::string& plugin) {
    PluginSession session;
    std::string error;
    return session.Open(plugin, &error) && session.Capabilities().maxInputs == 0;
}

int SaveCommandLinePreset(const std::string& plugin, const std::string& presetPath,
                          const std::vector<std::string>& sets, const std::string& path) {
    if (!ParentFolderExists(path)) return Fail(kExitUsage, "folder for --save-preset does not exist: " + path);
    PluginSession session;
    std::string error;
    if (!session.Open(plugin, &error)) return Fail(kExitRuntime, error);
    const ParamTable& table = session.Params();
    Preset preset;
    if (!presetPath.empty() && !Preset::Load(presetPath, table, &preset, &error)) return Fail(kExitUsage, error);
    std::vector<ParamAssignment> fixed;
    for (const std::string& text : sets) {
        ParamAssignment a;
        if (!table.ParseAssignment(text, &a, &error)) return Fail(kExitUsage, error);
        fixed.push_back(a);
    }
    preset.Override(fixed);
    if (!preset.Save(path, table, &error)) return Fail(kExitRuntime, error);
    return kExitOk;
}

void AddPresetsCommand(CLI::App& app) {
    app.add_subcommand("presets", "List the presets that ship with fxhost (use one with --preset NAME)");
}

int RunPresets() {
    const std::vector<PresetEntry> presets = ListPresets();
    if (presets.empty()) {
        std::printf("no presets found beside fxhost\n");
        return kExitOk;
    }
    size_t width = 0;
    for (const PresetEntry& e : presets) width = std::max(width, e.name.size());
    for (const PresetEntry& e : presets) {
        std::string description;
        std::ifstream in(e.path, std::ios::binary);
        const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
        if (root.is_object() && root.contains("description") && root["description"].is_string())
            description = root["description"].get<std::string>();
        std::printf("%-*s  %s\n", static_cast<int>(width), e.name.c_str(), description.c_str());
    }
    return kExitOk;
}
