// The perf log: per instance, frame rate, GPU and CPU time per frame, appended every 5 seconds as
// one line to "perf.log" in a per-user folder. Off unless FX_PERF is set or a "perf_on" marker sits
// in one of the candidate folders; the marker is noticed within a few seconds while the host runs.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace fx {

// What the perf logs of a process share: the folders a marker is looked for in (built once, from
// the environment as it was then) and the on/off decision with the time of its next scan. The
// process keeps one for every instance; a caller that changes the environment and wants it read
// again (a harness) gives its logs one of its own.
struct PerfShared {
    std::vector<std::string> folders;
    bool shellTried = false;  // the shell's Documents folder is asked for once
    std::string shellDocuments;
    bool enabled = false;
    std::string folder;
    double nextScan = 0.0;
};

class PerfLog {
public:
    // Shares the process's decision.
    PerfLog() = default;
    explicit PerfLog(PerfShared& shared) : shared(&shared) {}

    // Called once per render call after the field targets exist, before any stage, with the
    // instance's monotonic clock in seconds.
    void BeginFrameAt(double now);
    // The last action of a successful render call: viewport size and render scale of the frame.
    void EndFrameAt(double now, int viewportWidth, int viewportHeight, float renderScale);
    // Deletes the GL queries (with the instance's GL state); the measurements survive.
    void ReleaseQueries();

    bool Enabled() const { return enabled; }
    bool QueriesCreated() const { return queriesCreated; }
    const std::string& Folder() const { return folder; }

private:
    PerfShared& Shared() const;
    void ResetInterval(double now);
    void ReadFinishedSlots();

    bool enabled = false;
    bool queriesCreated = false;
    GLuint queries[8] = {};
    bool pending[4] = {};
    int slot = 0;
    double nextCheck = 0.0;
    double nextWrite = 0.0;
    double intervalStart = 0.0;
    double frameStart = 0.0;
    double cpuTotal = 0.0, cpuMax = 0.0;
    double gpuTotal = 0.0, gpuMax = 0.0;
    int cpuCount = 0, gpuCount = 0;
    std::string folder;  // ends in a path separator; may be empty (the current directory)
    PerfShared* shared = nullptr;  // null: the process's
};

// Folders a "perf_on" marker is looked for in, in order: the user's Documents folder, then the
// OneDrive, USERPROFILE and PUBLIC Documents folders, each with a "QorFX" sub-folder. Built once
// per shared decision (the process's by default).
const std::vector<std::string>& PerfFolderCandidates();
const std::vector<std::string>& PerfFolderCandidates(PerfShared& shared);

// One log line (with its newline) as the perf log writes it.
std::string FormatPerfLine(const char* timeStamp, const char* pluginName, int width, int height, float scale,
                           double fps, double gpuAverage, double gpuMax, double cpuAverage, double cpuMax);

}  // namespace fx
