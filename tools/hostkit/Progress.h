#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// A one-line progress bar on standard error: frames done, frames per second and time left,
// redrawn in place at most ten times a second. It draws nothing unless enabled, so callers can
// keep their loop the same for quiet runs, single frames and output to a file or pipe.
class Progress {
public:
    // total < 0 when the length is unknown (the bar then shows only the count and the rate).
    Progress(std::int64_t total, bool enabled, std::FILE* stream = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::int64_t done);
    // Text shown after the counts, such as parameters that change during the job.
    void SetStatus(std::string text) { status = std::move(text); }
    // Clears the bar line so that the summary or an error starts on a clean line.
    void Finish();
    double Seconds() const;

    // On when not quiet, for more than one frame, and standard error is a terminal (or
    // FXHOST_PROGRESS=1 asks for it anyway, as logs and tests do).
    static bool ShouldShow(bool quiet, std::int64_t total);
    // "[#####.....]  42/90 frames  7.1 fps  0:06 left"; exposed for tests.
    static std::string Line(std::int64_t done, std::int64_t total, double seconds, int barWidth = 30);

private:
    std::int64_t total;
    bool enabled;
    bool drawn = false;
    std::string status;
    std::FILE* stream;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDraw;
};
