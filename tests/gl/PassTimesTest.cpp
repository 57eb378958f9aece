// The per-stage GPU times that FX_PASS_TIMES prints, read from the built plugin's standard error
// as a benchmark reads them: every stage that runs is measured under its own name, a label that
// covers several stages is their sum, stages that do not run add nothing, and each stage lies
// inside the frame. Structural checks only; no time is compared with a threshold.
#include "HardeningSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>

namespace {

using namespace fxhard;

// Everything the process writes to its standard error stream between construction and Take().
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved = dup(2);
        file = std::tmpfile();
        if (file) dup2(fileno(file), 2);
    }
    ~StderrCapture() { Take(); }
    std::string Take() {
        std::string text;
        if (!file) return text;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::rewind(file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
        std::fclose(file);
        file = nullptr;
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
};

using TimesLine = std::vector<std::pair<std::string, double>>;

std::vector<TimesLine> TimesLines(const std::string& text) {
    std::vector<TimesLine> lines;
    std::istringstream in(text);
    std::string line;
    const std::string prefix = "passes ms:";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream words(line.substr(prefix.size()));
        TimesLine times;
        std::string name;
        double ms = 0.0;
        while (words >> name >> ms) times.emplace_back(name, ms);
        lines.push_back(times);
    }
    return lines;
}

double Of(const TimesLine& line, const std::string& name) {
    for (const auto& [n, ms] : line) {
        if (n == name) return ms;
    }
    return -1.0;
}

TEST(PassTimes, EveryStageIsTimedUnderItsOwnNameAndTheLabelsAreTheirSums) {
    FX_REQUIRE_GL();
    // The switch is read when the library loads, and the test process has the built plugin loaded
    // already (GLTestSupport.cpp): a copy under another name loads afresh with it set, every frame.
    std::filesystem::create_directories(FX_OUTPUT_DIR);
    const std::string copy = std::string(FX_OUTPUT_DIR) + "/pass-times-QorDotweaver.so";
    std::filesystem::copy_file(FX_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    setenv("FX_PASS_TIMES", "1", 1);
    PluginLibrary lib;
    std::string error;
    const bool loaded = lib.Load(copy, &error);
    unsetenv("FX_PASS_TIMES");
    ASSERT_TRUE(loaded) << error;
    ASSERT_TRUE(lib.InitialiseV2());

    // The documented labels, then the field stages' own names; a stage added later follows them, and
    // must show no time where it does not run.
    const std::vector<std::string> expectedNames = {"stab", "fields", "hist",   "pre",     "state",  "main",
                                                    "blit", "debris", "mask", "motion", "physics", "inertia"};
    const std::vector<std::string> fieldStages = {"mask", "motion", "physics", "inertia"};
    const struct {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int viewportWidth, viewportHeight;  // larger than the framebuffer where the output must be large
        std::set<std::string> run;          // the stages that draw in this frame
    } cases[] = {
        {"half scale through the blit",
         {{"Motion_Mode", 1.0f}, {"Render_Scale", 3.0f}},
         48, 32,
         {"stab", "mask", "motion", "physics", "main", "blit"}},
        {"debris",
         {{"Motion_Mode", 1.0f}, {"Material", 2.0f}, {"Debris", 1.0f}, {"Render_Scale", 1.0f}},
         48, 32,
         {"stab", "mask", "motion", "physics", "main", "debris"}},
        // Above 4,000,000 output pixels the inertia has a pass of its own.
        {"large output",
         {{"Render_Scale", 1.0f}, {"Scope", 0.0f}},
         2100, 2000,
         {"mask", "motion", "physics", "inertia", "main"}},
    };
    for (const auto& c : cases) {
        Slot slot(lib);
        ASSERT_TRUE(slot.Create(48, 32)) << c.name;
        for (const auto& [name, value] : c.settings) slot.Set(name, value);
        const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(c.viewportWidth),
                                          static_cast<FFUInt32>(c.viewportHeight)};
        ASSERT_EQ(lib.Call(FF_RESIZE, Pointer(&viewport), slot.id).UIntValue, FF_SUCCESS) << c.name;
        const int frames = 3;
        std::vector<double> frameSpans;
        StderrCapture capture;
        for (int f = 0; f < frames; ++f) {
            slot.SetInput(Card(48, 32, f * 4));
            glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
            glViewport(0, 0, c.viewportWidth, c.viewportHeight);
            // GL time before the call and after it: the call waits for its stages' results, so every
            // stage ran between the two.
            GLint64 before = 0, after = 0;
            glGetInteger64v(GL_TIMESTAMP, &before);
            EXPECT_EQ(slot.Process(), FF_SUCCESS) << c.name;
            glGetInteger64v(GL_TIMESTAMP, &after);
            frameSpans.push_back(static_cast<double>(after - before) / 1.0e6);
        }
        const std::vector<TimesLine> lines = TimesLines(capture.Take());
        ASSERT_EQ(lines.size(), static_cast<size_t>(frames)) << c.name << ": one line per frame";
        for (int f = 0; f < frames; ++f) {
            const TimesLine& line = lines[static_cast<size_t>(f)];
            const std::string what = std::string(c.name) + ", frame " + std::to_string(f);
            std::vector<std::string> names;
            for (const auto& entry : line) names.push_back(entry.first);
            ASSERT_GE(names.size(), expectedNames.size()) << what;
            EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(expectedNames.size())),
                      expectedNames)
                << what;
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << what << ": a name twice";
            // Each value is printed to 0.001 ms; a sum of n printed values may be off by n halves.
            double fields = 0.0;
            for (const std::string& stage : fieldStages) fields += Of(line, stage);
            EXPECT_NEAR(Of(line, "fields"), fields, 0.0005 * 5) << what << ": fields is its stages' sum";
            // Each stage ran inside the call. A label that sums stages ("fields"), and on a busy machine
            // even one stage, may pass the call's span a little: a software rasteriser's threads finish
            // one pass while others start the next, so a tenth of the span is allowed.
            double labelled = 0.0, stages = 0.0;
            for (const auto& [name, ms] : line) {
                EXPECT_GE(ms, 0.0) << what << ", " << name;
                EXPECT_LE(ms, frameSpans[static_cast<size_t>(f)] * 1.1 + 0.0005)
                    << what << ": " << name << " outlasts the frame";
                const bool fieldStage = std::find(fieldStages.begin(), fieldStages.end(), name) != fieldStages.end();
                labelled += fieldStage ? 0.0 : ms;
                stages += name == "fields" ? 0.0 : ms;
                if (name == "fields") continue;
                // A stage with draws takes time; one that does not run is not measured at all.
                if (c.run.count(name)) {
                    EXPECT_GT(ms, 0.0) << what << ": " << name << " runs but was not timed";
                } else {
                    EXPECT_EQ(ms, 0.0) << what << ": " << name << " does not run but was timed";
                }
            }
            EXPECT_NEAR(labelled, stages, 0.0005 * static_cast<double>(names.size()))
                << what << ": a stage counted twice or not at all";
        }
        ASSERT_TRUE(slot.Deinstantiate()) << c.name;
    }
    EXPECT_TRUE(lib.Deinitialise());
    lib.Unload();
    std::filesystem::remove(copy);
}

}  // namespace
