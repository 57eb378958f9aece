// Times one setting of a plugin through plugMain: a warm-up, then frames measured one by one
// (process CPU time, which includes llvmpipe's worker threads, and wall time, each up to glFinish).
// Prints one JSON line; bench/run.sh runs it once per setting so every setting starts from a fresh
// load of the plugin (and of its pass timer).
//
// With FX_PASS_TIMES=1 in the environment the plugin prints each frame's stage times on standard
// error; they are captured here and returned per measured frame.
// bench/shader-cost.sh runs it with MESA_SHADER_CAPTURE_PATH set, so Mesa writes out every program
// the plugin links, exactly as the driver compiled it.
//
// With --sweep one instance walks a scripted sequence of changes instead, as an operator would:
// looks, the switches that change the main program (Crack, Volume_3D, Studio_3D, Motion_Mode) and
// every material, each held for --hold frames. Every frame is timed; a frame that waits for a
// compile stands out against the frames around it.
#include "hostkit/DemoScene.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PluginSession.h"

#include <GL/glew.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string plugin;
    std::string label;
    std::string scene = "demo:figure";
    int width = 1920;
    int height = 1080;
    int warmup = 2;
    int frames = 5;
    bool sweep = false;
    int hold = 8;
    std::vector<std::string> sets;
};

// One change of the sweep and what it changes.
struct SweepStep {
    const char* what;  // "look", "switch" or "material"
    std::vector<std::string> sets;
};

// Each threshold is crossed both ways; the materials run from the first to the last and back to None.
std::vector<SweepStep> SweepScript() {
    std::vector<SweepStep> steps = {
        {"look", {"Mode=Line Screen"}},
        {"look", {"Mode=Crackle"}},
        {"look", {"Mode=Hex Color"}},
        {"switch", {"Crack=0"}},
        {"switch", {"Crack=0.5"}},
        {"switch", {"Volume_3D=0.6"}},
        {"switch", {"Studio_3D=1"}},
        {"switch", {"Motion_Mode=Motion", "Motion=1"}},
        {"switch", {"Volume_3D=0"}},
        {"switch", {"Studio_3D=0"}},
        {"switch", {"Motion_Mode=No Motion"}},
        {"look", {"Mode=Line Screen"}},
        {"switch", {"Crack=0"}},
        {"look", {"Mode=Hex Color"}},
        {"switch", {"Crack=0.5"}},
    };
    for (const char* material : {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                                 "Sand Dust", "Digital", "None"}) {
        steps.push_back({"material", {std::string("Material=") + material}});
    }
    return steps;
}

double Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int Usage(const char* why) {
    std::fprintf(stderr,
                 "fxbench: %s\nusage: fxbench PLUGIN [--label L] [--scene demo:figure|demo:still] [--size WxH]\n"
                 "                   [--warmup N] [--frames N] [--set NAME=VALUE]... [--sweep [--hold N]]\n",
                 why);
    return 2;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--label") {
            if (!next(&o->label)) return false;
        } else if (a == "--scene") {
            if (!next(&o->scene)) return false;
        } else if (a == "--size") {
            if (!next(&v) || std::sscanf(v.c_str(), "%dx%d", &o->width, &o->height) != 2) return false;
            if (o->width < 1 || o->height < 1 || o->width > 16384 || o->height > 16384) return false;
        } else if (a == "--warmup") {
            if (!next(&v)) return false;
            o->warmup = std::atoi(v.c_str());
            if (o->warmup < 0 || o->warmup > 1000) return false;
        } else if (a == "--frames") {
            if (!next(&v)) return false;
            o->frames = std::atoi(v.c_str());
            if (o->frames < 1 || o->frames > 10000) return false;
        } else if (a == "--sweep") {
            o->sweep = true;
        } else if (a == "--hold") {
            if (!next(&v)) return false;
            o->hold = std::atoi(v.c_str());
            if (o->hold < 1 || o->hold > 1000) return false;
        } else if (a == "--set") {
            if (!next(&v)) return false;
            o->sets.push_back(v);
        } else if (!a.empty() && a[0] != '-' && o->plugin.empty()) {
            o->plugin = a;
        } else {
            return false;
        }
    }
    return !o->plugin.empty();
}

// The plugin's stderr goes into a file while frames run, so its pass-timer lines can be read back.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved = dup(2);
        file = std::tmpfile();
        if (saved >= 0 && file) dup2(fileno(file), 2);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop() {
        if (saved < 0 || !file) return {};
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        std::string text;
        std::rewind(file);
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) text.append(buf, n);
        std::fclose(file);
        file = nullptr;
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
};

// "passes ms: stab 0.1 fields 2.0 ..." lines; everything else is passed on to the real stderr.
std::vector<std::map<std::string, double>> ParseStageLines(const std::string& text) {
    std::vector<std::map<std::string, double>> frames;
    std::istringstream in(text);
    std::string line;
    const std::string prefix = "passes ms:";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) {
            std::fprintf(stderr, "%s\n", line.c_str());
            continue;
        }
        std::istringstream words(line.substr(prefix.size()));
        std::map<std::string, double> stages;
        std::string name;
        double ms = 0.0;
        while (words >> name >> ms) stages[name] = ms;
        frames.push_back(stages);
    }
    return frames;
}

void JsonList(std::ostringstream& out, const std::vector<double>& values) {
    out << '[';
    for (size_t i = 0; i < values.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.3f", values[i]);
        out << (i ? "," : "") << buf;
    }
    out << ']';
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) return Usage("bad arguments");
    DemoScene::Kind kind{};
    std::string error;
    if (!DemoScene::Parse(o.scene, &kind, &error)) return Usage(error.c_str());

    PluginSession session;
    if (!session.Open(o.plugin, &error)) {
        std::fprintf(stderr, "fxbench: %s\n", error.c_str());
        return 1;
    }
    EglContext context;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "fxbench: no GL context: %s\n", error.c_str());
        return 1;
    }

    // A few distinct input frames, made before timing and cycled, so the figure keeps moving.
    const double fps = 30.0;
    const int distinct = std::max(1, std::min(o.warmup + o.frames, kind == DemoScene::Kind::Still ? 1 : 4));
    std::vector<Image> inputs;
    for (int i = 0; i < distinct; ++i) inputs.push_back(DemoScene::Render(kind, o.width, o.height, i / fps));

    HostRenderer renderer(session.Library());
    // The host's instantiation and GL initialisation (code 18): what a VJ host waits for when the
    // effect is put on a layer.
    const double i0 = Now(CLOCK_MONOTONIC);
    const bool created = renderer.Create(inputs[0], o.width, o.height, &error);
    const double initMs = Now(CLOCK_MONOTONIC) - i0;
    if (!created) {
        std::fprintf(stderr, "fxbench: %s\n", error.c_str());
        return 1;
    }
    session.RefreshDisplayNames(renderer.Instance());
    for (const std::string& s : o.sets) {
        ParamAssignment a;
        if (!session.Params().ParseAssignment(s, &a, &error)) {
            std::fprintf(stderr, "fxbench: %s\n", error.c_str());
            return 2;
        }
        renderer.Apply(a);
    }

    const HostTimeline timeline(0.0, fps, 120.0f);
    std::vector<double> cpu, wall;
    int frame = 0;
    // Renders the next frame; its times are kept when `keep`.
    auto render = [&](bool keep) {
        if (frame > 0 && distinct > 1 && !renderer.SetInput(inputs[static_cast<size_t>(frame % distinct)], &error)) {
            return false;
        }
        glFinish();
        const double c0 = Now(CLOCK_PROCESS_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
        const bool ok = renderer.RenderFrame(timeline.At(frame), &error);
        glFinish();
        const double c1 = Now(CLOCK_PROCESS_CPUTIME_ID), w1 = Now(CLOCK_MONOTONIC);
        ++frame;
        if (ok && keep) {
            cpu.push_back(c1 - c0);
            wall.push_back(w1 - w0);
        }
        return ok;
    };
    // Sweep: frames per step, and the step of each measured frame.
    std::vector<SweepStep> script;
    std::vector<size_t> stepOfFrame;
    StderrCapture capture;
    bool ok = true;
    for (int i = 0; i < o.warmup && ok; ++i) ok = render(false);
    if (o.sweep) {
        script = SweepScript();
        for (size_t step = 0; step < script.size() && ok; ++step) {
            for (const std::string& s : script[step].sets) {
                ParamAssignment a;
                if (!session.Params().ParseAssignment(s, &a, &error)) {
                    capture.Stop();
                    std::fprintf(stderr, "fxbench: sweep: %s\n", error.c_str());
                    return 2;
                }
                renderer.Apply(a);
            }
            for (int i = 0; i < o.hold && ok; ++i) {
                ok = render(true);
                stepOfFrame.push_back(step);
            }
        }
    } else {
        for (int i = 0; i < o.frames && ok; ++i) ok = render(true);
    }
    if (!ok) {
        capture.Stop();
        std::fprintf(stderr, "fxbench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::map<std::string, double>> stageLines = ParseStageLines(capture.Stop());
    // One line per frame rendered when FX_PASS_TIMES=1; the measured frames are the last ones.
    std::map<std::string, std::vector<double>> stages;
    if (stageLines.size() >= cpu.size()) {
        for (size_t i = stageLines.size() - cpu.size(); i < stageLines.size(); ++i)
            for (const auto& [name, ms] : stageLines[i]) stages[name].push_back(ms);
    }
    renderer.Release();

    std::ostringstream out;
    out << "{\"label\":" << JsonText(o.label) << ",\"plugin\":" << JsonText(o.plugin)
        << ",\"scene\":" << JsonText(o.scene) << ",\"width\":" << o.width << ",\"height\":" << o.height
        << ",\"sets\":[";
    for (size_t i = 0; i < o.sets.size(); ++i) out << (i ? "," : "") << JsonText(o.sets[i]);
    out << "],\"renderer\":" << JsonText(EglContext::RendererString()) << ",\"init_ms\":" << initMs
        << ",\"cpu_ms\":";
    JsonList(out, cpu);
    out << ",\"wall_ms\":";
    JsonList(out, wall);
    if (o.sweep) {
        out << ",\"sweep\":[";
        for (size_t step = 0; step < script.size(); ++step) {
            std::vector<double> stepCpu, stepWall;
            for (size_t i = 0; i < stepOfFrame.size(); ++i) {
                if (stepOfFrame[i] != step) continue;
                stepCpu.push_back(cpu[i]);
                stepWall.push_back(wall[i]);
            }
            out << (step ? "," : "") << "{\"what\":" << JsonText(script[step].what) << ",\"sets\":[";
            for (size_t i = 0; i < script[step].sets.size(); ++i) out << (i ? "," : "") << JsonText(script[step].sets[i]);
            out << "],\"cpu_ms\":";
            JsonList(out, stepCpu);
            out << ",\"wall_ms\":";
            JsonList(out, stepWall);
            out << '}';
        }
        out << ']';
    }
    out << ",\"stages\":{";
    bool first = true;
    for (const auto& [name, values] : stages) {
        out << (first ? "" : ",") << JsonText(name) << ':';
        JsonList(out, values);
        first = false;
    }
    out << "}}\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
}
