// How much Qor Alpha's matte flickers on a still picture: the picture is held for --frames frames
// with fresh camera-like noise added to each (uniform, +-NOISE levels per channel), and the output's
// alpha (the matte, on an opaque picture) is read back every frame. Prints one JSON line: the mean
// absolute change of alpha per pixel between consecutive frames, averaged over the frames and as the
// worst frame, in 8-bit levels.
//
//   alpha_flicker PLUGIN --picture PNG [--label L] [--warmup N] [--frames N] [--noise LEVELS]
//                 [--set NAME=VALUE]...
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PluginSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// `plugin` and `picture` have no usable default, so ParseArgs insists on both; the other fields
// keep these values when their option is absent.
struct Options {
    std::string plugin, picture, label;
    int warmup = 30;
    int frames = 60;
    int noise = 4;
    std::vector<std::string> sets;
};

// Returns 2, the exit code for a bad command line, so main can return it directly; failures while
// loading or rendering exit with 1.
int Usage(const char* why) {
    std::fprintf(stderr,
                 "alpha_flicker: %s\nusage: alpha_flicker PLUGIN --picture PNG [--label L] [--warmup N] [--frames N]\n"
                 "                     [--noise LEVELS] [--set NAME=VALUE]...\n",
                 why);
    return 2;
}

// Trailing text is refused ("12x" stops at the x), and `out` is written only on success. The upper
// limit also keeps warmup + frames at 200000 or less, well inside an int.
bool ParseCount(const char* text, int low, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value < low || value > 100000) return false;
    *out = static_cast<int>(value);
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--picture" && hasValue) {
            o->picture = argv[++i];
        } else if (a == "--label" && hasValue) {
            o->label = argv[++i];
        } else if (a == "--warmup" && hasValue) {
            if (!ParseCount(argv[++i], 0, &o->warmup)) return false;
        } else if (a == "--frames" && hasValue) {
            // At least 2, because a change needs two consecutive measured frames.
            if (!ParseCount(argv[++i], 2, &o->frames)) return false;
        } else if (a == "--noise" && hasValue) {
            if (!ParseCount(argv[++i], 0, &o->noise)) return false;
        } else if (a == "--set" && hasValue) {
            o->sets.push_back(argv[++i]);
        } else if (a.empty() || a[0] == '-' || !o->plugin.empty()) {
            // Also reached by a known option that comes last without its value: `hasValue` is
            // false, so it falls through to the '-' test. A second plugin path ends here too.
            return false;
        } else {
            o->plugin = a;
        }
    }
    return !o->plugin.empty() && !o->picture.empty();
}

// Works on a copy, so noise doesn't build up from frame to frame. The generator comes by reference
// so that each call continues its sequence; a copy would repeat the same noise and hide the
// flicker.
Image WithNoise(const Image& clean, int levels, std::mt19937& rng) {
    Image noisy = clean;
    std::uniform_int_distribution<int> offset(-levels, levels);
    for (int y = 0; y < noisy.Height(); ++y) {
        for (int x = 0; x < noisy.Width(); ++x) {
            std::uint8_t* p = noisy.Pixel(x, y);
            // The sum is an int and is clamped before narrowing: 254 + 4 gives 255, where a plain
            // cast would wrap to 2. Channel 3 is left alone, so the input stays opaque.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(p[k] + offset(rng), 0, 255));
        }
    }
    return noisy;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) return Usage("bad arguments");
    std::string error;
    Image picture;
    if (!Image::Read(o.picture, &picture, &error)) {
        std::fprintf(stderr, "alpha_flicker: %s\n", error.c_str());
        return 1;
    }
    // Opaque, so the output's alpha is the matte itself.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) picture.Pixel(x, y)[3] = 255;
    // Declared before the renderer, which is built on its library, so it is destroyed after it;
    // the same holds for the GL context below.
    PluginSession session;
    if (!session.Open(o.plugin, &error)) {
        std::fprintf(stderr, "alpha_flicker: %s\n", error.c_str());
        return 1;
    }
    EglContext context;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "alpha_flicker: no GL context: %s\n", error.c_str());
        return 1;
    }
    HostRenderer renderer(session.Library());
    if (!renderer.Create(picture, picture.Width(), picture.Height(), &error)) {
        std::fprintf(stderr, "alpha_flicker: %s\n", error.c_str());
        return 1;
    }
    session.RefreshDisplayNames(renderer.Instance());
    for (const std::string& s : o.sets) {
        ParamAssignment a;
        if (!session.Params().ParseAssignment(s, &a, &error)) {
            std::fprintf(stderr, "alpha_flicker: %s\n", error.c_str());
            return 2;
        }
        renderer.Apply(a);
    }

    const HostTimeline timeline(0.0, 30.0, 120.0f);
    // A fixed seed gives every run the same noise sequence, so differences between two runs come
    // from the plugin or its settings.
    std::mt19937 rng(60);
    std::vector<std::uint8_t> previous;
    std::vector<double> changes;
    double meanAlpha = 0.0;
    for (int frame = 0; frame < o.warmup + o.frames; ++frame) {
        if (!renderer.SetInput(WithNoise(picture, o.noise, rng), &error) ||
            !renderer.RenderFrame(timeline.At(frame), &error)) {
            std::fprintf(stderr, "alpha_flicker: %s\n", error.c_str());
            return 1;
        }
        // Warm-up frames get noise and advance the timeline like the others, but are not read
        // back, so `previous` is still empty at the first measured frame.
        if (frame < o.warmup) continue;
        const Image out = renderer.ReadBack();
        std::vector<std::uint8_t> alpha(static_cast<size_t>(out.Width()) * out.Height());
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) alpha[static_cast<size_t>(y) * out.Width() + x] = out.Pixel(x, y)[3];
        // The first measured frame only supplies the reference: 60 frames give 59 changes.
        if (!previous.empty()) {
            double sum = 0.0;
            for (size_t i = 0; i < alpha.size(); ++i) sum += std::abs(static_cast<int>(alpha[i]) - previous[i]);
            changes.push_back(sum / static_cast<double>(alpha.size()));
        }
        double total = 0.0;
        for (const std::uint8_t a : alpha) total += a;
        // Each frame adds its share of the average, scaled to 0..1: a fully opaque matte adds 1/60
        // in each of 60 frames and ends at 1.
        meanAlpha += total / (255.0 * static_cast<double>(alpha.size())) / o.frames;
        previous = std::move(alpha);
    }
    // `changes` holds at least one entry here, since ParseCount enforces two frames.
    double mean = 0.0, worst = 0.0;
    for (const double c : changes) {
        mean += c / static_cast<double>(changes.size());
        worst = std::max(worst, c);
    }
    std::printf("{\"label\":\"%s\",\"width\":%d,\"height\":%d,\"frames\":%d,\"noise_levels\":%d,"
                "\"mean_change_levels\":%.4f,\"worst_change_levels\":%.4f,\"mean_alpha\":%.4f}\n",
                o.label.c_str(), picture.Width(), picture.Height(), o.frames, o.noise, mean, worst, meanAlpha);
    renderer.Release();
    return 0;
}
