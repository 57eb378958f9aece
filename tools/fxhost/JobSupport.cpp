#include "JobSupport.h"

#include "CliSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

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

int CheckOutputWritable(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string probe = dir + ".fxhost-probe-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return Fail(kExitRuntime, "cannot write to the folder of '" + path + "': " + std::strerror(errno));
    }
    close(fd);
    std::remove(probe.c_str());
    return kExitOk;
}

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
