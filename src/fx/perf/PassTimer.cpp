/*
 * Measures GPU time per stage with one elapsed-time query for each. Begin closes the running query
 * and opens the next, and Collect closes the last one, reads the results into totals and prints
 * averages at the report interval. Begin, Collect and Release all make GL calls, so they need the
 * context that owns the queries.
 */
#include "fx/perf/PassTimer.h"

#include <cstdio>
#include <cstdlib>

namespace fx {

const char* const kStageNames[kStageCount] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};

namespace {

// FX_PASS_TIMES=N averages over N frames (1 to 1000; a benchmark asks for every frame); any other value: 30.
int ReportInterval() {
    const char* text = std::getenv("FX_PASS_TIMES");
    if (!text) return 30;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number: "60" gives 60, while "0", "12x" and an empty value give 30.
    return end != text && *end == '\0' && n >= 1 && n <= 1000 ? static_cast<int>(n) : 30;
}

const int kReportEvery = ReportInterval();

// The switch is read when the library is loaded, not at the first frame.
const bool kPassTimesOn = std::getenv("FX_PASS_TIMES") != nullptr;

}  // namespace

bool PassTimer::On() { return kPassTimesOn; }

void PassTimer::EndOpenQuery() {
    if (open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        open = -1;
    }
}

void PassTimer::Begin(int stage) {
    if (!kPassTimesOn || stage < 0 || stage >= kStageCount) {
        return;
    }
    // Created on first use, when a context is sure to be current, and not at all while timing is
    // off.
    if (!created) {
        glGenQueries(kStageCount, queries);
        created = true;
    }
    // GL allows only one GL_TIME_ELAPSED query to be active at a time, so stages cannot nest.
    EndOpenQuery();
    glBeginQuery(GL_TIME_ELAPSED, queries[stage]);
    pending[stage] = true;
    open = stage;
}

void PassTimer::Collect() {
    if (!kPassTimesOn || !created) {
        return;
    }
    EndOpenQuery();
    // A diagnostic: waiting for the GPU here is accepted.
    for (int i = 0; i < kStageCount; ++i) {
        // Stages that did not begin this frame are skipped, as their queries hold no new result.
        if (pending[i]) {
            GLuint64 ns = 0;
            glGetQueryObjectui64v(queries[i], GL_QUERY_RESULT, &ns);
            totals[i] += static_cast<double>(ns) / 1.0e6;
            pending[i] = false;
        }
    }
    ++frames;
    if (frames % kReportEvery != 0) {
        return;
    }
    char line[256];
    int used = std::snprintf(line, sizeof(line), "passes ms:");
    // snprintf returns the length it would have needed, so used can pass the buffer's end; the
    // test stops the loop before the remaining size wraps around.
    for (int i = 0; i < kStageCount && used > 0 && used < static_cast<int>(sizeof(line)); ++i) {
        used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %s %.3f", kStageNames[i],
                              totals[i] / kReportEvery);
        totals[i] = 0.0;
    }
    std::fprintf(stderr, "%s\n", line);
}

void PassTimer::Release() {
    if (created) {
        EndOpenQuery();
        glDeleteQueries(kStageCount, queries);
        for (GLuint& query : queries) {
            query = 0;
        }
        created = false;
    }
    for (bool& p : pending) {
        p = false;
    }
    open = -1;
}

}  // namespace fx
