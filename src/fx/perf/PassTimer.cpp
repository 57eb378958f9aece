#include "fx/perf/PassTimer.h"

#include <GL/glew.h>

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
    return end != text && *end == '\0' && n >= 1 && n <= 1000 ? static_cast<int>(n) : 30;
}

// Shared by all instances; the queries live as long as the process.
struct PassTimes {
    bool on = std::getenv("FX_PASS_TIMES") != nullptr;
    int every = ReportInterval();
    bool created = false;
    GLuint queries[kStageCount] = {};
    bool pending[kStageCount] = {};
    int open = -1;
    double totals[kStageCount] = {};
    int frames = 0;
};

PassTimes& Timer() {
    static auto* timer = new PassTimes();
    return *timer;
}

// The switch is read when the library is loaded, not at the first frame.
[[maybe_unused]] const bool kPassTimesReadAtLoad = Timer().on;

void EndOpenQuery(PassTimes& t) {
    if (t.open >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        t.open = -1;
    }
}

}  // namespace

void BeginPassTimer(int stage) {
    PassTimes& t = Timer();
    if (!t.on || stage < 0 || stage >= kStageCount) {
        return;
    }
    if (!t.created) {
        glGenQueries(kStageCount, t.queries);
        t.created = true;
    }
    EndOpenQuery(t);
    glBeginQuery(GL_TIME_ELAPSED, t.queries[stage]);
    t.pending[stage] = true;
    t.open = stage;
}

void CollectPassTimes() {
    PassTimes& t = Timer();
    if (!t.on) {
        return;
    }
    EndOpenQuery(t);
    // A diagnostic: waiting for the GPU here is accepted.
    for (int i = 0; i < kStageCount; ++i) {
        if (t.pending[i]) {
            GLuint64 ns = 0;
            glGetQueryObjectui64v(t.queries[i], GL_QUERY_RESULT, &ns);
            t.totals[i] += static_cast<double>(ns) / 1.0e6;
            t.pending[i] = false;
        }
    }
    ++t.frames;
    if (t.frames % t.every != 0) {
        return;
    }
    std::fprintf(stderr, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 t.totals[0] / t.every, t.totals[1] / t.every, t.totals[2] / t.every, t.totals[3] / t.every,
                 t.totals[4] / t.every, t.totals[5] / t.every, t.totals[6] / t.every, t.totals[7] / t.every);
    for (double& total : t.totals) {
        total = 0.0;
    }
}

}  // namespace fx
