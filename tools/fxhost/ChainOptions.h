#pragma once

#include "JobSupport.h"
#include "hostkit/PluginSession.h"

#include <memory>
#include <string>
#include <vector>

struct HostOptions;
struct MatteOptions;
class EffectChain;
class PluginLibrary;

// One effect of a chain as the command line gave it: `--fx PLUGIN` and the --set, --preset and
// --hold that follow it, up to the next --fx.
struct EffectSpec {
    std::string plugin;  // a path, or the name of a plugin shipped beside fxhost
    std::vector<std::string> sets;
    std::string preset;
    std::vector<std::string> holds;
};

// What the pre-scan took out of the command line.
struct ChainArguments {
    bool used = false;  // some --fx was given
    std::vector<EffectSpec> effects;
    std::vector<std::string> rest;  // everything else, in order, for the option parser
};
// The commands that take --fx.
bool TakesEffectChain(const std::string& command);
// Splits the effects out of argv (argv[0] and the command stay in rest). Exit code kExitOk, or
// kExitUsage after the message: an effect option before any --fx, a --fx without a plugin, a
// second --preset for one effect.
int SplitChainArguments(int argc, char** argv, ChainArguments* out);

// The chain a command runs: the --fx effects, or without --fx the single plugin with the
// command's own --set, --preset and --hold. Plugin names become paths and preset names files.
// Exit code kExitOk or kExitUsage after the message.
int ResolveChain(const ChainArguments& arguments, const std::string& plugin, const std::vector<std::string>& sets,
                 const std::string& preset, const std::vector<std::string>& holds, std::vector<EffectSpec>* chain);

// --matte person: Qor Alpha in front of the chain (Mode "Person", View "Cut-out"; with
// --matte-preview the chain is Qor Alpha alone, View "Matte"). Does nothing for other sources.
// Exit code kExitOk or kExitUsage after the message.
bool IsPersonMatte(const MatteOptions& matte);
int AddPersonMatte(const MatteOptions& matte, std::vector<EffectSpec>* chain);

// The chain's plugins loaded and initialised, before any GL context.
class LoadedChain {
public:
    // Exit code kExitOk, or kExitRuntime after naming the effect that failed and why.
    int Open(const std::vector<EffectSpec>& specs);
    size_t Size() const { return sessions.size(); }
    PluginSession& Session(size_t i) { return *sessions[i]; }
    const PluginSession& Session(size_t i) const { return *sessions[i]; }
    const EffectSpec& Spec(size_t i) const { return specs[i]; }
    std::vector<PluginLibrary*> Libraries();
    // "effect 2 of 3 ('path')" for the messages about one effect of a chain; empty for one effect.
    std::string Name(size_t i) const;
    // Prefix for a message about effect i: "effect 2 of 3 ('path'): " or nothing.
    std::string Prefix(size_t i) const;
    // A generator after an effect, a mixer without its second input, a plugin that needs more
    // inputs than a host layer has: kExitUsage after the message.
    int CheckShape(bool haveSecondInput) const;
    // The effect that takes a second input (the first mixer), else the first effect.
    size_t SecondInputEffect() const;
    // Display names from the live instances, then the values of each effect's --preset and --set.
    int BuildPlans(EffectChain& chain);
    const ParamPlan& Plan(size_t i) const { return plans[i]; }
    std::vector<ParamPlan>& Plans() { return plans; }
    // Each effect's --hold, the --fft signal for the effects with spectrum buffers.
    int ApplyHostOptions(const HostOptions& host, EffectChain& chain) const;
    // The preset values of the effect with the latest keyframe (the length of a render).
    const Preset& LongestPreset() const;
    // For the frames: each effect's plan for that frame.
    void ApplyFrame(EffectChain& chain, std::int64_t frame) const;
    // The warnings about what cannot show, for every effect that reads the input itself.
    void WarnWhatCannotShow(const Image& firstFrame, bool haveMatte) const;

private:
    std::vector<EffectSpec> specs;
    std::vector<std::unique_ptr<PluginSession>> sessions;
    std::vector<ParamPlan> plans;
};

namespace CLI {
class App;
}
// fxhost presets --fx PLUGIN ...: for each effect, the shipped presets whose parameters are all its own.
int RunPresetsChain(const std::vector<EffectSpec>& chain);

// Lists --fx in the command's help; the pre-scan takes it out before the parser sees it.
void AddChainOption(CLI::App* command);
