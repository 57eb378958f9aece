/*
 * Measures GPU time per stage with one GL_TIME_ELAPSED query each and prints averages to stderr.
 * Stages have to be added before the first active Begin, because the queries are generated once,
 * for the number of stages known then. During a frame Begin and End bracket the stages; Collect
 * closes the frame, moves the pending results into the totals and prints when enough frames have
 * passed. Release drops the queries but keeps the added stages.
 */
#include "fx/perf/PassTimer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fx {

const char* const PassTimer::kLabels[kLabelCount] = {"stab", "fields", "hist", "pre",
                                                     "state", "main", "blit", "debris"};

namespace {

// FX_PASS_TIMES=N averages over N frames (1 to 1000; a benchmark asks for every frame); any other value: 30.
int ReportInterval() {
    const char* text = std::getenv("FX_PASS_TIMES");
    if (!text) return 30;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text has to be a number in range: "12" gives 12, while "12x", an empty text, 0 and
    // 1001 give 30.
    return end != text && *end == '\0' && n >= 1 && n <= 1000 ? static_cast<int>(n) : 30;
}

const int kReportEvery = ReportInterval();

// The switch is read when the library is loaded, not at the first frame.
const bool kPassTimesOn = std::getenv("FX_PASS_TIMES") != nullptr;

bool IsLabel(const char* name) {
    for (const char* label : PassTimer::kLabels) {
        if (std::strcmp(label, name) == 0) return true;
    }
    return false;
}

}  // namespace

int PassTimer::AddStage(const char* name, const char* label) {
    if (stageCount == kMaxStages || !name || !label) {
        return -1;
    }
    // Only the pointers are kept, so both texts must live as long as the timer.
    names[stageCount] = name;
    labels[stageCount] = label;
    return stageCount++;
}

void PassTimer::End() {
    if (open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        open = -1;
    }
}

void PassTimer::Begin(int stage) {
    if (!kPassTimesOn || stage < 0 || stage >= stageCount) {
        return;
    }
    if (!created) {
        glGenQueries(stageCount, queries);
        created = true;
    }
    // GL allows one open GL_TIME_ELAPSED query at a time, so the previous stage is closed even if
    // this one turns out to be measured already.
    End();
    // Beginning a query that holds this frame's measurement would throw that measurement away.
    if (pending[stage]) {
        return;
    }
    glBeginQuery(GL_TIME_ELAPSED, queries[stage]);
    pending[stage] = true;
    open = stage;
}

void PassTimer::Collect() {
    if (!kPassTimesOn || !created) {
        return;
    }
    End();
    // A diagnostic: waiting for the GPU here is accepted.
    for (int i = 0; i < stageCount; ++i) {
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
    char line[512];
    int used = std::snprintf(line, sizeof(line), "passes ms:");
    auto add = [&](const char* name, double ms) {
        // snprintf returns the length it wanted to write, so used can exceed the buffer after a
        // cut; this check then stops further writes past the end.
        if (used > 0 && used < static_cast<int>(sizeof(line))) {
            used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %s %.3f", name,
                                  ms / kReportEvery);
        }
    };
    for (const char* label : kLabels) {
        double sum = 0.0;
        for (int i = 0; i < stageCount; ++i) {
            sum += std::strcmp(labels[i], label) == 0 ? totals[i] : 0.0;
        }
        add(label, sum);
    }
    // A stage listed here is also part of its label's sum above, so the printed numbers do not add
    // up to the frame's time.
    for (int i = 0; i < stageCount; ++i) {
        if (!IsLabel(names[i])) {
            add(names[i], totals[i]);
        }
    }
    for (double& total : totals) {
        total = 0.0;
    }
    std::fprintf(stderr, "%s\n", line);
}

void PassTimer::Release() {
    if (created) {
        End();
        glDeleteQueries(stageCount, queries);
        for (GLuint& query : queries) {
            query = 0;
        }
        created = false;
    }
    // A flag left set would make Begin skip the stage and Collect read a new query that was never
    // begun.
    for (bool& p : pending) {
        p = false;
    }
    open = -1;
}

}  // namespace fx
