/*
 * Shared groundwork for commands that render frames: planning parameter values, opening inputs,
 * probing the output folder and turning a stop signal into a flag. A ParamPlan is built once from
 * a preset and --set texts, then applied for each frame, saved as a preset, or asked for a
 * starting value. Problems that end a job are printed through Fail and come back as exit codes, so
 * a caller can simply return them. Settings that merely have no effect give a warning and let the
 * job go on.
 */
#include "JobSupport.h"

#include "CliSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
// The Windows runtime spells the call with an underscore; the probe file name below uses the plain
// spelling on every platform.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

// volatile sig_atomic_t is the type the language lets a signal handler write while the main code
// reads it.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag. Printing or freeing memory is not allowed in a signal handler, so the
// cleanup is left to the loop that polls Interrupted.
void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

// Stops at the first bad preset or --set text. The texts are appended to sets in the order given,
// so Build is meant to be called once per plan, and a later --set for the same parameter comes
// after an earlier one.
int ParamPlan::Build(const ParamTable& table, const std::string& presetPath, const std::vector<std::string>& setTexts) {
    std::string error;
    if (!presetPath.empty()) {
        if (!FileExists(presetPath)) return Fail(kExitUsage, "preset file not found: " + presetPath);
        if (!Preset::Load(presetPath, table, &preset, &error)) return Fail(kExitUsage, error);
    }
    for (const std::string& text : setTexts) {
        ParamAssignment assignment;
        if (!table.ParseAssignment(text, &assignment, &error)) return Fail(kExitUsage, error);
        sets.push_back(assignment);
    }
    return kExitOk;
}

void ParamPlan::ApplyFrame(HostRenderer& renderer, std::int64_t frame) const {
    // The renderer sends a value only when it differs from the last one sent, so repeating the
    // fixed values every frame costs nothing and keeps --set above the keyframes.
    for (const ParamAssignment& a : preset.Values()) renderer.Apply(a);
    for (const ParamAssignment& a : preset.At(frame)) renderer.Apply(a);
    for (const ParamAssignment& a : sets) renderer.Apply(a);
}

// Works on a copy of the preset, so the plan itself keeps its keyframes and can still be applied
// after saving.
int ParamPlan::Save(const ParamTable& table, const std::string& path) const {
    Preset combined = preset;
    combined.Override(sets);
    std::string error;
    if (!combined.Save(path, table, &error)) return Fail(kExitRuntime, "--save-preset: " + error);
    return kExitOk;
}

// Follows the order of ApplyFrame without needing a renderer. Within each list the last match
// wins.
float ParamPlan::StartValue(const ParamInfo& param) const {
    float value = param.value;
    for (const std::vector<ParamAssignment>* list : {&preset.Values(), &sets}) {
        for (const ParamAssignment& a : *list)
            if (a.index == param.index) value = a.value;
    }
    // Keyframes at frame 0 are looked at last but give way to --set. With a fixed preset value of
    // 0.5 and a keyframe of 0.7 the result is 0.7; if --set gives 0.9 as well, the keyframe is
    // skipped and 0.9 stays.
    for (const ParamAssignment& a : preset.At(0))
        if (a.index == param.index && std::find_if(sets.begin(), sets.end(), [&](const ParamAssignment& s) {
                                          return s.index == param.index;
                                      }) == sets.end())
            value = a.value;
    return value;
}

namespace {

// The framework's subject parameters, by their names.
constexpr const char* kScope = "Scope";
constexpr const char* kMaskSource = "Mask_Source";
constexpr const char* kMaterial = "Material";

// Looks at every fourth byte from index 3, the alpha of each pixel, and stops at the first one
// below 255. An empty picture counts as opaque.
bool OpaqueEverywhere(const Image& picture) {
    for (size_t i = 3; i < picture.ByteSize(); i += 4)
        if (picture.Data()[i] != 255) return false;
    return true;
}

}  // namespace

// Does nothing for a plugin without an option parameter called Scope.
void WarnWhatCannotShow(const ParamTable& table, const ParamPlan& plan, const Image& firstFrame, bool haveMatte) {
    const ParamInfo* scope = table.Find(kScope);
    if (!scope || !scope->IsOption()) return;
    const bool person = plan.StartValue(*scope) >= 0.5f;
    const ParamInfo* material = table.Find(kMaterial);
    // Option values are floats, so they are rounded before the test: 0.4 counts as element 0,
    // which sheds nothing, and 1 as the next element.
    if (material && material->IsOption() && std::lround(plan.StartValue(*material)) != 0 && !person) {
        Warn("a debris Material sheds from the person, and Scope \"Full Frame\" has none: nothing is shed. "
             "Fix: --set Scope=Person, and --matte for footage without alpha");
    }
    const ParamInfo* source = table.Find(kMaskSource);
    // A plugin without a Mask_Source parameter is treated as taking its mask from alpha.
    const bool byAlpha = !source || std::lround(plan.StartValue(*source)) == 0;
    // The pixel scan stands last, so a large picture is read only when the cheaper conditions
    // already hold.
    if (person && byAlpha && !haveMatte && OpaqueEverywhere(firstFrame)) {
        Warn("Scope \"Person\" takes the person from the input's alpha, and this input's alpha is 1 everywhere: "
             "the whole frame counts as the person. Fix: --matte (a matte clip, key:green or bg)");
    }
}

std::vector<std::string> ParametersNeedingAMatte(const ParamTable& table) {
    std::vector<std::string> names;
    for (const char* name : {kScope, kMaterial})
        if (const ParamInfo* p = table.Find(name)) names.push_back(p->displayName);
    return names;
}

std::unique_ptr<FrameSource> OpenInput(const SourceRequest& request, int* exitCode) {
    OpenStatus status = OpenStatus::Ok;
    std::string error;
    std::unique_ptr<FrameSource> source = OpenFrameSource(request, &status, &error);
    if (source) {
        *exitCode = kExitOk;
        return source;
    }
    *exitCode = Fail(status == OpenStatus::Failed ? kExitRuntime : kExitUsage, error);
    return nullptr;
}

int OpenSecondInput(const std::string& plugin, const PluginCapabilities& caps, SourceRequest request,
                    const std::string& howToGive, std::unique_ptr<InputFeed>* second) {
    const std::string& input2 = request.source;
    // With minInputs 3 the plugin is refused even when a second input was given; with 2 it is
    // refused only when that input is missing.
    if (caps.minInputs > 2 || (caps.minInputs == 2 && input2.empty())) {
        return Fail(kExitUsage, "plugin '" + plugin + "' needs " + std::to_string(caps.minInputs) + " inputs; " +
                                    (caps.minInputs > 2 ? "at most two are supplied" : "give the second with " + howToGive));
    }
    if (input2.empty()) return kExitOk;
    if (caps.maxInputs < 2) {
        Warn("plugin '" + plugin + "' takes " + std::to_string(caps.maxInputs) + " input(s); the second input is not used");
        return kExitOk;
    }
    int status = kExitOk;
    std::unique_ptr<FrameSource> source = OpenInput(request, &status);
    if (!source) return status;
    *second = std::make_unique<InputFeed>(std::move(source));
    return kExitOk;
}

// Creates and removes an empty file beside the output. "out/a.png" is probed in "out/", and a bare
// "a.png" in the current folder. The process id keeps parallel runs apart.
int CheckOutputWritable(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string probe = dir + ".fxhost-probe-" + std::to_string(getpid());
    // O_EXCL fails if the name already exists, so the remove below can only hit the file made
    // here.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return Fail(kExitRuntime, "cannot write to the folder of '" + path + "': " + std::strerror(errno));
    }
    close(fd);
    std::remove(probe.c_str());
    return kExitOk;
}

// From this call on these signals no longer end the process by themselves; a loop has to check
// Interrupted and leave.
void InstallInterruptHandler() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifndef _WIN32
    // A closed terminal must not kill the job half way: it ends like Ctrl-C, cleaning up.
    std::signal(SIGHUP, OnInterrupt);
#endif
}

void ChooseShaderClock(bool wallClock) {
    // The plugin reads this once, when it is loaded, so it is set before any plugin is opened.
#ifdef _WIN32
    _putenv_s(kHostClockVariable, wallClock ? "" : "1");
#else
    // The variable is removed here, not just left alone, because it may be inherited from the
    // calling shell. The final 1 below likewise replaces an inherited value.
    if (wallClock)
        unsetenv(kHostClockVariable);
    else
        setenv(kHostClockVariable, "1", 1);
#endif
}

bool Interrupted() {
    return interrupted != 0;
}

std::string FormatSeconds(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f s", seconds);
    return buf;
}
