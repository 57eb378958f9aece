// Pieces per pixel of the debris layer, counted in its bins: runs the effect in-process on the moving
// demo figure with the given settings (Scope "Person" and a material, say) for a warm-up that lets
// the layer fill, then reads the bin target back. Each bin tile names the pieces its pixels visit
// (24 bits in each of four channels), so the pixel-weighted mean of the bit counts is the number of
// pieces the final draw evaluates per output pixel on that frame. Prints one JSON line:
//   debris_bins --size WxH --warmup N [--frames N] [--set NAME=VALUE]...
// Values of --set are numbers as the effect sees them (an option's index).
#include "hostkit/DemoScene.h"
#include "hostkit/EglContext.h"
#include "hostkit/Image.h"

#include <GL/glew.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "debris_bins: %s\nusage: debris_bins [--size WxH] [--warmup N] [--frames N] [--set NAME=VALUE]...\n",
                 why);
    return 2;
}

GLuint MakeTexture(const Image& picture) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.Width(), picture.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.Data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1920, height = 1080, warmup = 120, frames = 10;
    std::vector<std::pair<std::string, float>> sets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage("an option lacks its value");
        const std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 16384 ||
                height > 16384)
                return Usage("bad --size");
        } else if (a == "--warmup") {
            warmup = std::atoi(v.c_str());
            if (warmup < 0 || warmup > 10000) return Usage("bad --warmup");
        } else if (a == "--frames") {
            frames = std::atoi(v.c_str());
            if (frames < 1 || frames > 10000) return Usage("bad --frames");
        } else if (a == "--set") {
            const size_t eq = v.find('=');
            char* end = nullptr;
            const float value = eq == std::string::npos ? 0.0f : std::strtof(v.c_str() + eq + 1, &end);
            if (eq == std::string::npos || !end || *end != '\0') return Usage("--set takes NAME=NUMBER");
            sets.emplace_back(v.substr(0, eq), value);
        } else {
            return Usage("unknown option");
        }
    }

    EglContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "debris_bins: no GL context: %s\n", error.c_str());
        return 1;
    }
    ZYNE_Dotweaver effect;
    for (const auto& [name, value] : sets) {
        const auto param = effect.GetParam(name);
        if (!param) return Usage(("no parameter " + name).c_str());
        param->SetValue(value);
    }

    // The figure moves through a few distinct frames, cycled, as in the frame-time bench.
    const double fps = 30.0;
    std::vector<GLuint> inputs;
    for (int i = 0; i < 4; ++i) {
        // As the host tool hands them over: premultiplied, bottom row first (the floor at the bottom).
        Image picture = DemoScene::Render(DemoScene::Kind::Figure, width, height, i / fps).Premultiplied();
        picture.FlipRows();
        inputs.push_back(MakeTexture(picture));
    }
    GLuint output = 0, framebuffer = 0;
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    glViewport(0, 0, width, height);
    const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height)};
    if (effect.InitGL(&viewport) != ffgl::FF_SUCCESS) {
        std::fprintf(stderr, "debris_bins: the effect did not initialise\n");
        return 1;
    }

    // Per measured frame: pieces per pixel, the most pieces in a tile, tiles with any piece.
    std::vector<double> perPixel, tileMax, tilesUsed;
    const int tile = fx::DebrisLayer::kBinTile;
    for (int frame = 0; frame < warmup + frames; ++frame) {
        ffgl::FFGLTextureStruct record{static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height),
                                       static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height),
                                       inputs[static_cast<size_t>(frame) % inputs.size()]};
        ffgl::FFGLTextureStruct* records[] = {&record};
        ffgl::ProcessOpenGLStruct call{1, records, framebuffer};
        effect.SetTime(frame / fps);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (effect.ProcessOpenGL(&call) != ffgl::FF_SUCCESS) {
            std::fprintf(stderr, "debris_bins: frame %d failed\n", frame);
            return 1;
        }
        if (frame < warmup) continue;
        const fxgl::RenderTarget& bins = effect.Debris().Bins();
        if (!bins.IsValid()) {
            perPixel.push_back(0.0);
            tileMax.push_back(0.0);
            tilesUsed.push_back(0.0);
            continue;
        }
        const int bw = static_cast<int>(bins.Width()), bh = static_cast<int>(bins.Height());
        // The tiles split the size the layer draws at (the output's, or the render size).
        const int lw = effect.Debris().Width() > 0 ? effect.Debris().Width() : width;
        const int lh = effect.Debris().Height() > 0 ? effect.Debris().Height() : height;
        std::vector<float> words(static_cast<size_t>(bw) * bh * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, bins.Framebuffer());
        glReadPixels(0, 0, bw, bh, GL_RGBA, GL_FLOAT, words.data());
        double pieces = 0.0;
        int most = 0, used = 0;
        for (int ty = 0; ty < bh; ++ty) {
            for (int tx = 0; tx < bw; ++tx) {
                int count = 0;
                for (int c = 0; c < 4; ++c) {
                    count += static_cast<int>(
                        std::bitset<24>(static_cast<unsigned long>(words[(static_cast<size_t>(ty) * bw + tx) * 4 + c]))
                            .count());
                }
                // Edge tiles cover only the pixels inside the output.
                const int px = std::max(0, std::min(tile, lw - tx * tile)) * std::max(0, std::min(tile, lh - ty * tile));
                pieces += static_cast<double>(count) * px;
                most = std::max(most, count);
                used += count > 0 ? 1 : 0;
            }
        }
        perPixel.push_back(pieces / (static_cast<double>(lw) * lh));
        tileMax.push_back(most);
        tilesUsed.push_back(static_cast<double>(used) / (static_cast<double>(bw) * bh));
    }
    effect.DeInitGL();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &output);
    for (GLuint t : inputs) glDeleteTextures(1, &t);

    auto mean = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v) s += x;
        return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    };
    std::printf("{\"width\":%d,\"height\":%d,\"warmup\":%d,\"frames\":%d,\"pieces_per_pixel\":%.4f,"
                "\"tile_max\":%.0f,\"tiles_used\":%.4f}\n",
                width, height, warmup, frames, mean(perPixel), *std::max_element(tileMax.begin(), tileMax.end()),
                mean(tilesUsed));
    return 0;
}
