// Measures the person network on this machine's GL (run it with LP_NUM_THREADS=2 on llvmpipe), for
// both shapes: Init(), the Prepare() calls until every program is ready and the slowest of them, and
// Run() per frame. Times are the process's CPU time (every llvmpipe thread, which does not grow while
// other work shares the cores) and, for Run(), the GPU time of GL's own timer queries: nothing here
// reads the wall clock, so a busy machine changes the figures only as far as the work itself changes.
//   bench/alpha_net_bench [frames]   (built by bench/run.sh in build-bench/)
// ALPHA_BENCH_SLOWEST=1 lists the slowest build steps, ALPHA_BENCH_PASSES=1 the GPU time of every pass alone.
#include <GL/glew.h>

#include <algorithm>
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

// GPU time of the GL work `work` issues, in milliseconds (GL_TIME_ELAPSED, waited for).
template <class Work>
double GpuMs(Work&& work) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_TIME_ELAPSED, query);
    work();
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 ns = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    glDeleteQueries(1, &query);
    return static_cast<double>(ns) / 1.0e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    EglContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "alpha_net_bench: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", EglContext::RendererString().c_str());
    std::vector<unsigned char> pixels(1920 * 1080 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    GLuint picture = 0;
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    for (const auto shape : {alpha::net::Shape::Square, alpha::net::Shape::Landscape}) {
        alpha::net::PersonNet net;
        double start = CpuSeconds();
        if (!net.Init()) return 1;
        glFinish();
        const double init = CpuSeconds() - start;
        start = CpuSeconds();
        int steps = 0;
        double slowest = 0.0;
        double firstCall = -1.0;
        std::vector<std::pair<double, int>> perProgram;  // each step's CPU time and the program it worked on
        bool lastLinked = false;
        for (;;) {
            const double step = CpuSeconds();
            const int before = net.Runner(shape) ? net.Runner(shape)->ProgramsReady() : 0;
            const bool ready = net.Prepare(shape);
            glFinish();
            const double took = CpuSeconds() - step;
            slowest = std::max(slowest, took);
            if (firstCall < 0.0) firstCall = took;
            // A program's steps: its compile, its link (one more ready), then its first draw.
            const int after = net.Runner(shape) ? net.Runner(shape)->ProgramsReady() : 0;
            const int count = net.Runner(shape) ? net.Runner(shape)->ProgramCount() : 0;
            perProgram.emplace_back(took, std::min(lastLinked ? before - 1 : before, std::max(count - 1, 0)));
            lastLinked = after > before;
            ++steps;
            if (ready) break;
            if (steps > 100000) return 1;
        }
        const double toReady = CpuSeconds() - start;
        if (std::getenv("ALPHA_BENCH_SLOWEST")) {
            std::sort(perProgram.rbegin(), perProgram.rend());
            for (size_t i = 0; i < 12 && i < perProgram.size(); ++i) {
                const auto& text = net.Runner(shape)->Plan().programs[static_cast<size_t>(perProgram[i].second)].fragment;
                const size_t a = text.find("// "), b = text.find('\n', a);
                std::printf("  %.0f ms: program %d %s\n", perProgram[i].first * 1000.0, perProgram[i].second,
                            text.substr(a, b - a).c_str());
            }
        }
        const alpha::net::Region region{0.2f, 0.0f, 0.8f, 1.0f};
        // The first run after the programs are ready, apart: a driver that still generates code there shows it.
        const auto run = [&] { net.Run(picture, 1.0f, 1.0f, region, shape); };
        const double first = GpuMs(run);
        std::vector<double> times;
        const double cpuStart = CpuSeconds();
        for (int f = 0; f < frames; ++f) {
            times.push_back(GpuMs(run));
        }
        const double cpuPerFrame = (CpuSeconds() - cpuStart) / frames * 1000.0;
        std::sort(times.begin(), times.end());
        double sum = 0.0;
        for (double t : times) sum += t;
        auto* runner = net.Runner(shape);
        if (std::getenv("ALPHA_BENCH_PASSES")) {
            // Each pass (its draws together) timed alone, the median of `frames` runs: what every pass
            // costs, the wait for its result included.
            const auto& programs = runner->Plan().programs;
            std::vector<std::pair<int, int>> passes;  // first program, end
            for (int i = 0; i < runner->ProgramCount(); ++i) {
                if (passes.empty() || programs[static_cast<size_t>(i)].pass != programs[static_cast<size_t>(passes.back().first)].pass) {
                    passes.emplace_back(i, i);
                }
                passes.back().second = i + 1;
            }
            std::vector<std::vector<double>> each(passes.size());
            for (int f = 0; f < frames; ++f)
                for (size_t k = 0; k < passes.size(); ++k)
                    each[k].push_back(GpuMs([&] {
                        for (int i = passes[k].first; i < passes[k].second; ++i) runner->RunProgram(i, picture, 1.0f, 1.0f, region);
                    }));
            double total = 0.0;
            for (size_t k = 0; k < passes.size(); ++k) {
                auto& t = each[k];
                std::sort(t.begin(), t.end());
                total += t[t.size() / 2];
                const auto& text = programs[static_cast<size_t>(passes[k].first)].fragment;
                const size_t a = text.find("// "), b = text.find('\n', a);
                std::printf("  %6.3f ms  pass %2d (%d draws) %s\n", t[t.size() / 2], programs[static_cast<size_t>(passes[k].first)].pass,
                            passes[k].second - passes[k].first, text.substr(a, b - a).c_str());
            }
            std::printf("  %6.3f ms  in all\n", total);
        }
        double bytes = 0.0;
        for (const auto& st : runner->Plan().storages) {
            const bool array = st.kind == alpha::net::StorageKind::Map || st.kind == alpha::net::StorageKind::Sums;
            bytes += static_cast<double>(array ? st.TextureWidth() : st.width) * (array ? st.TextureHeight() : st.height) *
                     st.ArrayLayers() *
                     (st.kind == alpha::net::StorageKind::Output && st.channels == 1 ? 4 : 16);
        }
        std::printf("%s: %.1f MB of textures; Init %.1f CPU ms; %zu passes, %d programs (draws) ready after %d Prepare calls in %.2f CPU s "
                    "(the first, plan and textures, %.0f ms; slowest %.0f ms); first Run %.1f GPU ms; Run GPU mean %.2f ms, median %.2f ms, "
                    "CPU %.2f ms per frame over %d frames\n",
                    shape == alpha::net::Shape::Square ? "square" : "landscape", bytes / (1 << 20), init * 1000.0,
                    runner->Plan().passes.size(), runner->ProgramCount(), steps, toReady, firstCall * 1000.0, slowest * 1000.0,
                    first, sum / frames, times[times.size() / 2], cpuPerFrame, frames);
        net.Release();
    }
    glDeleteTextures(1, &picture);
    return 0;
}
