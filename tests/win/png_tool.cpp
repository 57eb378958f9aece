// Helper of the Wine smoke test (scripts/test-win.sh), built for Linux with the host compiler.
//   png_tool make-input OUT.png WIDTH HEIGHT
//       writes the fixed still picture the Linux and Windows renders share: colour ramps,
//       discs, fine stripes and a patch of partial alpha, all from integer formulas.
//   png_tool compare A.png B.png MAX_CHANNEL_DIFF MAX_FRACTION_OVER_1
//       passes (exit 0) when the pictures have one size, no channel differs by more than
//       MAX_CHANNEL_DIFF, and at most MAX_FRACTION_OVER_1 of the pixels differ by more than 1
//       in any channel. Prints the statistics either way; exit 1 on a difference, 2 on bad input.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int MakeInput(const char* path, int w, int h) {
    if (w < 16 || h < 16 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "png_tool: size must be 16..4096 per side\n");
        return 2;
    }
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            int r = x * 255 / (w - 1);
            int g = y * 255 / (h - 1);
            int b = 255 - (x + y) * 255 / (w + h - 2);
            // Two discs: a bright one and a dark one.
            const int dx1 = x - w / 3, dy1 = y - h / 2, r1 = h / 4;
            if (dx1 * dx1 + dy1 * dy1 < r1 * r1) { r = 250; g = 230; b = 40; }
            const int dx2 = x - 2 * w / 3, dy2 = y - h / 3, r2 = h / 6;
            if (dx2 * dx2 + dy2 * dy2 < r2 * r2) { r = 20; g = 30; b = 60; }
            // Fine stripes along the bottom band.
            if (y > h * 5 / 6 && ((x / 3) % 2 == 0)) { r = 255 - r; g = 255 - g; }
            int a = 255;
            // A patch of partial alpha in the top-left corner.
            if (x < w / 5 && y < h / 5) a = 64 + (x + y) * 128 / (w / 5 + h / 5);
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
            p[3] = static_cast<unsigned char>(a);
        }
    }
    if (!stbi_write_png(path, w, h, 4, px.data(), w * 4)) {
        std::fprintf(stderr, "png_tool: cannot write %s\n", path);
        return 2;
    }
    return 0;
}

int Compare(const char* a, const char* b, int maxDiff, double maxFraction) {
    int wa = 0, ha = 0, wb = 0, hb = 0, n = 0;
    unsigned char* pa = stbi_load(a, &wa, &ha, &n, 4);
    if (!pa) {
        std::fprintf(stderr, "png_tool: cannot read %s: %s\n", a, stbi_failure_reason());
        return 2;
    }
    unsigned char* pb = stbi_load(b, &wb, &hb, &n, 4);
    if (!pb) {
        std::fprintf(stderr, "png_tool: cannot read %s: %s\n", b, stbi_failure_reason());
        stbi_image_free(pa);
        return 2;
    }
    if (wa != wb || ha != hb) {
        std::printf("size differs: %dx%d vs %dx%d\n", wa, ha, wb, hb);
        stbi_image_free(pa);
        stbi_image_free(pb);
        return 1;
    }
    const size_t pixels = static_cast<size_t>(wa) * ha;
    int worst = 0, worstX = 0, worstY = 0;
    size_t differing = 0, over1 = 0;
    double sum = 0.0;
    for (size_t i = 0; i < pixels; ++i) {
        int pixelWorst = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(static_cast<int>(pa[i * 4 + c]) - static_cast<int>(pb[i * 4 + c]));
            sum += d;
            if (d > pixelWorst) pixelWorst = d;
        }
        if (pixelWorst > 0) ++differing;
        if (pixelWorst > 1) ++over1;
        if (pixelWorst > worst) {
            worst = pixelWorst;
            worstX = static_cast<int>(i % wa);
            worstY = static_cast<int>(i / wa);
        }
    }
    const double fraction = static_cast<double>(over1) / static_cast<double>(pixels);
    std::printf("%dx%d: max channel difference %d (at %d,%d), %zu pixels differ, %zu by more than 1 (%.4f%%), "
                "mean channel difference %.5f\n",
                wa, ha, worst, worstX, worstY, differing, over1, fraction * 100.0, sum / (pixels * 4.0));
    stbi_image_free(pa);
    stbi_image_free(pb);
    const bool ok = worst <= maxDiff && fraction <= maxFraction;
    std::printf("%s (tolerance: max channel difference %d, at most %.4f%% of pixels off by more than 1)\n",
                ok ? "within tolerance" : "OUT OF TOLERANCE", maxDiff, maxFraction * 100.0);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "make-input" && argc == 5) return MakeInput(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (cmd == "compare" && argc == 6) return Compare(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]));
    std::fprintf(stderr,
                 "usage: png_tool make-input OUT.png WIDTH HEIGHT\n"
                 "       png_tool compare A.png B.png MAX_CHANNEL_DIFF MAX_FRACTION_OVER_1\n");
    return 2;
}
