#pragma once

#include "hostkit/HostRenderer.h"
#include "hostkit/InputFeed.h"
#include "hostkit/PluginSession.h"
#include "hostkit/ParamTable.h"
#include "hostkit/Preset.h"
#include "hostkit/VideoIO.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What render and sheet share: parameter values from --preset and --set, the input, output
// checks, and stopping cleanly on Ctrl-C.

// The values a job sends, frame by frame: the preset's fixed values, then its keyframes, then
// --set (the command line has the last word).
class ParamPlan {
public:
    // Exit code: kExitOk, or kExitUsage after printing the error (after what, which names the effect).
    int Build(const ParamTable& table, const std::string& presetPath, const std::vector<std::string>& sets,
              const std::string& what = "");
    void ApplyFrame(HostRenderer& renderer, std::int64_t frame) const;
    const Preset& PresetValues() const { return preset; }
    // The preset file that gives these values: --set replaces the preset's value and keyframes.
    std::string PresetJson(const ParamTable& table) const;
    // What a parameter holds on the first frame: the plugin's value, then the preset's, then --set.
    float StartValue(const ParamInfo& param) const;

private:
    Preset preset;
    std::vector<ParamAssignment> sets;
};

// One line each, with the fix, for settings that cannot show on this input: a debris material with
// the whole frame as the subject, and a person keyed by alpha on an input that has none.
void WarnWhatCannotShow(const ParamTable& table, const ParamPlan& plan, const Image& firstFrame, bool haveMatte);
// What in these settings carries over from frame to frame (motion reveal, inertia, edge smoothing,
// debris, a smoothed or learnt matte), for the pre-roll of a range; empty for a plugin we do not know.
std::vector<std::string> SettingsWithState(const ParamTable& table, const ParamPlan& plan);
// The names of the parameters that need a person matte to show, for info.
std::vector<std::string> ParametersNeedingAMatte(const ParamTable& table);

// Opens --in; prints the error and sets *exitCode (2 for a missing or malformed input, 1 for one
// that cannot be read) when it fails.
std::unique_ptr<FrameSource> OpenInput(const SourceRequest& request, int* exitCode);

// A mixer's second input for render and live: refuses a plugin that needs more inputs than the
// command supplies (howToGive says how to give the second), opens input2 when the plugin takes it
// (*second stays empty otherwise, with a warning when one was given). Exit code as OpenInput's.
int OpenSecondInput(const std::string& plugin, const PluginCapabilities& caps, SourceRequest request,
                    const std::string& howToGive, std::unique_ptr<InputFeed>* second);

// A file name that can be created in the output's folder; prints the error (exit 1) when not.
// what prefixes the message ("--save-preset: ").
int CheckOutputWritable(const std::string& path, const std::string& what = "");

// Ctrl-C, SIGTERM, a hang-up and every other signal that would end the tool set a flag that the
// frame loops check, so temporary files are removed on the way out; a second signal removes them at
// once and ends the tool. Signals the tool was started with ignored (nohup) stay ignored. Call
// before any temporary file is created.
void InstallInterruptHandler();
bool Interrupted();
// For the tests of what a signal leaves behind: with FXHOST_TEST_SIGNAL=PHASE:SIGNAL[:COUNT] in the
// environment the tool sends itself SIGNAL (COUNT times) on reaching PHASE, so that every phase of a
// job can be hit without guessing at timing. Does nothing otherwise.
void SignalPoint(const char* phase);
constexpr int kExitInterrupted = 130;

std::string FormatSeconds(double seconds);

// The plugin's shader clock follows the host's time (renders repeat exactly) unless wallClock
// asks for the live behaviour. Call before loading the plugin.
constexpr const char* kHostClockVariable = "FX_DEMO_CLOCK";
void ChooseShaderClock(bool wallClock);
// Offline jobs have time to build every program in the plugin's GL initialisation, so a network
// effect has its result from the first frame instead of passing frames through while it builds.
// A live window is left to build over frames. Call before loading any plugin.
constexpr const char* kBuildAtInitVariable = "FX_BUILD_AT_INIT";
void BuildProgramsAtInit();
