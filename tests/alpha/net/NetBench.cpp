// Measures the person network on this machine's GL (run it with LP_NUM_THREADS=2 on llvmpipe):
// Init() time, frames and seconds until every program is ready, the slowest Prepare() call, and the
// milliseconds per frame of Run() (finished with glFinish) for both shapes.
//   alpha_net_bench [frames]
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alpha/net/NetRunner.h"
#include "alpha/net/PersonNet.h"
#include "hostkit/EglContext.h"

namespace {

// CPU time of the whole process (every llvmpipe thread): unlike the wall clock it does not grow
// when other work shares the machine's cores.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The steady clock never steps back, so an adjustment of the system time cannot distort an
// interval.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Each shape gets a fresh net that goes through Init, Prepare until ready, one separate Run and
// then the averaged runs, so the second shape's figures do not build on the first one's net. A
// missing context, a failed Init or programs that never become ready end the run with 1.
int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; raising it to 1 keeps the divisions by frames and
    // the median lookup valid.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    EglContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "alpha_net_bench: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", EglContext::RendererString().c_str());
    std::vector<unsigned char> pixels(1920 * 1080 * 4);
    // Fills the picture with scattered but repeatable bytes, bits 24 to 31 of the product: index 0
    // gives 0, index 1 gives 158, index 2 gives 60.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    GLuint picture = 0;
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    for (const auto shape : {alpha::net::Shape::Square, alpha::net::Shape::Landscape}) {
        alpha::net::PersonNet net;
        auto start = std::chrono::steady_clock::now();
        if (!net.Init()) return 1;
        // GL may only queue commands, so each timed section ends with glFinish; without it the
        // clock would miss work still pending.
        glFinish();
        const double init = Seconds(start);
        start = std::chrono::steady_clock::now();
        int steps = 0;
        double slowest = 0.0;
        double firstCall = -1.0;
        std::vector<std::pair<double, int>> perProgram;
        for (;;) {
            const auto step = std::chrono::steady_clock::now();
            // The count of ready programs before the call serves as the index of the program this
            // step works on. Before the first Prepare there may be no runner yet, which counts as
            // 0.
            const int before = net.Runner(shape) ? net.Runner(shape)->ProgramsReady() : 0;
            const bool ready = net.Prepare(shape);
            glFinish();
            slowest = std::max(slowest, Seconds(step));
            // The negative start value marks that no call has been timed yet, so only the first
            // one is kept.
            if (firstCall < 0.0) firstCall = Seconds(step);
            perProgram.emplace_back(Seconds(step), before);
            ++steps;
            if (ready) break;
            // Keeps the benchmark from looping forever if the programs never become ready.
            if (steps > 100000) return 1;
        }
        const double toReady = Seconds(start);
        if (std::getenv("ALPHA_BENCH_SLOWEST")) {
            // Sorting through reverse iterators puts the largest time first; equal times are
            // ordered by program index.
            std::sort(perProgram.rbegin(), perProgram.rend());
            for (size_t i = 0; i < 12 && i < perProgram.size(); ++i) {
                const auto& text = net.Runner(shape)->Plan().programs[static_cast<size_t>(perProgram[i].second)].fragment;
                // The label is the first "// " comment in the shader's source, up to the end of
                // its line.
                const size_t a = text.find("// "), b = text.find('\n', a);
                std::printf("  %.0f ms: program %d %s\n", perProgram[i].first * 1000.0, perProgram[i].second,
                            text.substr(a, b - a).c_str());
            }
        }
        const alpha::net::Region region{0.2f, 0.0f, 0.8f, 1.0f};
        // The first run after the programs are ready, apart: a driver that still generates code there shows it.
        start = std::chrono::steady_clock::now();
        net.Run(picture, 1.0f, 1.0f, region, shape);
        glFinish();
        const double first = Seconds(start);
        std::vector<double> times;
        // Read after the separate first run, so that run's cost stays out of the per-frame figure.
        const double cpuStart = CpuSeconds();
        for (int f = 0; f < frames; ++f) {
            start = std::chrono::steady_clock::now();
            net.Run(picture, 1.0f, 1.0f, region, shape);
            glFinish();
            times.push_back(Seconds(start) * 1000.0);
        }
        // Adds up all threads, so it can exceed the wall time: two threads busy for 10 ms count as
        // 20 ms.
        const double cpuPerFrame = (CpuSeconds() - cpuStart) / frames * 1000.0;
        // The median below needs sorted times. For an even count it takes the upper of the two
        // middle values, index 15 of 30.
        std::sort(times.begin(), times.end());
        double sum = 0.0;
        for (double t : times) sum += t;
        const auto* runner = net.Runner(shape);
        double bytes = 0.0;
        for (const auto& st : runner->Plan().storages) {
            // Map storages carry kPad extra texels on each side, hence twice that in both width
            // and height.
            const int border = st.kind == alpha::net::StorageKind::Map ? 2 * alpha::net::kPad : 0;
            // Counts 4 bytes per texel for a single-channel output and 16 for everything else, so
            // a 256 x 256 one-channel output with one layer adds 262144 bytes.
            bytes += static_cast<double>(st.width + border) * (st.height + border) * st.layers *
                     (st.kind == alpha::net::StorageKind::Output && st.channels == 1 ? 4 : 16);
        }
        std::printf("%s: %.1f MB of textures; Init %.1f ms; %zu passes, %d programs (draws) ready after %d Prepare calls in %.2f s "
                    "(the first, plan and textures, %.0f ms; slowest %.0f ms); first Run %.1f ms; Run mean %.2f ms, median %.2f ms, CPU %.2f ms per frame over %d "
                    "frames\n",
                    shape == alpha::net::Shape::Square ? "square" : "landscape", bytes / (1 << 20), init * 1000.0,
                    runner->Plan().passes.size(), runner->ProgramCount(), steps, toReady, firstCall * 1000.0, slowest * 1000.0,
                    first * 1000.0, sum / frames, times[times.size() / 2], cpuPerFrame, frames);
        // Released explicitly while the context, which outlives the loop, still exists.
        net.Release();
    }
    glDeleteTextures(1, &picture);
    return 0;
}
