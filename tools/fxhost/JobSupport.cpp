#include "JobSupport.h"

#include "CliSupport.h"
#include "hostkit/SafeOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;

#ifndef _WIN32
// Every signal whose default ends the process and that a handler can catch. The crash signals
// (SEGV, BUS, ...) stay with the sanitizers and the debugger.
const int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPOLL
                              SIGPOLL,
#endif
#ifdef SIGPWR
                              SIGPWR,
#endif
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
};

// Faults, and the same signals sent by kill: the temporary files go at once, then the signal meets
// whatever handled it before us (a sanitizer's report, a core file).
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction beforeUs[65];

void OnCrash(int signalNumber, siginfo_t* info, void*) {
    CleanupTable::RemoveAllNow();
    if (signalNumber > 0 && signalNumber < 65) sigaction(signalNumber, &beforeUs[signalNumber], nullptr);
    // A fault comes back by itself when the instruction runs again; a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0) raise(signalNumber);
}

// The first signal asks the job to stop: the loops see the flag and remove their temporary files
// on the normal way out. A second one means the user will not wait: the fixed table of temporary
// names is emptied right here and the process ends by that signal.
void OnInterrupt(int signalNumber) {
    if (!interrupted) {
        interrupted = 1;
        return;
    }
    CleanupTable::RemoveAllNow();
    // These would leave a core file behind, which is not what a user who pressed twice asked for.
    if (signalNumber == SIGQUIT || signalNumber == SIGXCPU || signalNumber == SIGXFSZ) _exit(128 + signalNumber);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}
#else
void OnInterrupt(int) {
    interrupted = 1;
}
#endif

}  // namespace

int ParamPlan::Build(const ParamTable& table, const std::string& presetPath, const std::vector<std::string>& setTexts,
                     const std::string& what) {
    std::string error;
    if (!presetPath.empty()) {
        if (!FileExists(presetPath)) return Fail(kExitUsage, what + "preset file not found: " + presetPath);
        if (!Preset::Load(presetPath, table, &preset, &error)) return Fail(kExitUsage, what + error);
    }
    for (const std::string& text : setTexts) {
        ParamAssignment assignment;
        if (!table.ParseAssignment(text, &assignment, &error)) return Fail(kExitUsage, what + error);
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

std::string ParamPlan::PresetJson(const ParamTable& table) const {
    Preset combined = preset;
    combined.Override(sets);
    return combined.ToJson(table);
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

std::vector<std::string> SettingsWithState(const ParamTable& table, const ParamPlan& plan) {
    // Below this a strength counts as off, as the effects themselves treat it.
    constexpr float kOff = 0.001f;
    auto value = [&](const char* name, float otherwise) {
        const ParamInfo* p = table.Find(name);
        return p ? plan.StartValue(*p) : otherwise;
    };
    std::vector<std::string> found;
    if (table.Find("Motion_Mode")) {
        if (std::lround(value("Motion_Mode", 0.0f)) == 1 && value("Motion", 0.0f) > kOff) found.push_back("motion reveal");
        if (value("Inertia", 0.0f) > kOff) found.push_back("inertia");
        if (value("Edge_Smooth", 0.0f) > kOff) found.push_back("edge smoothing");
        if (std::lround(value(kMaterial, 0.0f)) != 0 && value("Debris", 0.0f) > kOff && value(kScope, 0.0f) >= 0.5f)
            found.push_back("debris");
    }
    if (table.Find("Learn_Time")) {
        const long mode = std::lround(value("Mode", 0.0f));
        if (mode == 1) found.push_back("a learnt background");
        if (mode == 0 && (value("Smooth", 0.0f) > kOff || value("Follow", 0.0f) > kOff)) found.push_back("a smoothed person matte");
    }
    return found;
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

int CheckOutputWritable(const std::string& path, const std::string& what) {
    TempFile probe;
    std::string error;
    if (!probe.Create(path, &error))
        return Fail(kExitRuntime,
                    what + "cannot write to the folder of '" + path + "': " + std::strerror(probe.Failure()));
    probe.Abort();
    return kExitOk;
}

void InstallInterruptHandler() {
#ifdef _WIN32
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::vector<int> ending(std::begin(kEndingSignals), std::end(kEndingSignals));
    // The real-time signals end a process too unless handled.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ending.push_back(s);
    for (const int signalNumber : ending) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
        // An ignored signal was ignored on purpose by whoever started us (nohup): it stays so.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
    for (const int signalNumber : kCrashSignals) {
        if (sigaction(signalNumber, nullptr, &beforeUs[signalNumber]) != 0) continue;
        if (beforeUs[signalNumber].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_sigaction = OnCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(signalNumber, &action, nullptr);
    }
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

void BuildProgramsAtInit() {
#ifdef _WIN32
    _putenv_s(kBuildAtInitVariable, "1");
#else
    setenv(kBuildAtInitVariable, "1", 1);
#endif
}

void SignalPoint(const char* phase) {
#ifndef _WIN32
    const char* request = std::getenv("FXHOST_TEST_SIGNAL");
    if (!request) return;
    const std::string text = request;
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.compare(0, colon, phase) != 0) return;
    char* end = nullptr;
    const long signalNumber = std::strtol(text.c_str() + colon + 1, &end, 10);
    const long count = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 1;
    for (long i = 0; i < count && signalNumber > 0 && signalNumber < 65; ++i) kill(getpid(), static_cast<int>(signalNumber));
#else
    (void)phase;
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
