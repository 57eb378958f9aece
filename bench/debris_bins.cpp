// Pieces per pixel of the debris layer: runs the effect in-process on the moving demo figure with
// the given settings (Scope "Person" and a material, say) for a warm-up that lets the layer fill,
// then draws the layer's own piece quads (its vertex stage, on its state of that frame) with a
// fragment stage that only counts, into a float target at the layer's render size. Per pixel:
// the body quads that run the piece shader (pieces_per_pixel, what the draw pays), those of them
// within the piece's reach (in_reach_per_pixel, the ones that shade in full) and the floor-shadow
// quads (shadow_per_pixel, a small program of their own); the most body quads on one pixel, and
// the share of pixels any body quad touches. Prints one JSON line:
//   debris_bins --size WxH --warmup N [--frames N] [--set NAME=VALUE]...
// Values of --set are numbers as the effect sees them (an option's index).
#include "hostkit/DemoScene.h"
#include "hostkit/EglContext.h"
#include "hostkit/Image.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebrisShaders.h"
#include "debris/DebrisLayer.h"
#include "debris/DebrisPresets.h"
#include "gl/Pass.h"
#include "gl/RenderTarget.h"
#include "gl/ShaderProgram.h"
#include "gl/UniformBuffer.h"
#include "FrameworkAccess.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {


// r: one per body quad fragment, g: one per body fragment within reach, b: one per shadow fragment.
const char* const kCountFS = R"(
flat in int piece;
uniform int part;
uniform vec2 layerSize;
out vec4 fragColor;
void main()
{
    float asp = max(aspect, 1e-4);
    vec2 uv = gl_FragCoord.xy / layerSize;
    Piece pc = pieceAt(piece, asp, vec2(asp * 0.5, 0.5));
    vec2 d = vec2(uv.x * asp, uv.y) - pc.cp;
    bool reach = part == 0 && dot(d, d) <= pc.ext * pc.ext && pc.s.life > 0.0;
    fragColor = vec4(part == 0 ? 1.0 : 0.0, reach ? 1.0 : 0.0, part == 1 ? 1.0 : 0.0, 0.0);
}
)";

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

    int materialRow = 2;
    for (const auto& [name, value] : sets) {
        if (name == "Material") materialRow = debris::DebrisMaterialRow(value, 2);
    }
    fxgl::ShaderProgram counter;
    const std::string countText = "#version 410 core\n" + std::string(kDebrisPiece) + kCountFS;
    if (!counter.Compile(debris::DebrisDrawVertexSource().c_str(), countText.c_str())) {
        std::fprintf(stderr, "debris_bins: the counting program did not build\n");
        return 1;
    }
    fxgl::BindUniformBlock(counter.GetProgram(), debris::kDebrisMaterialBlock, debris::kDebrisMaterialBinding);
    fxgl::UniformBuffer material;
    material.Create(sizeof(debris::DebrisMaterial) + 16);
    material.Update(&debris::kDebrisMaterials[materialRow], sizeof(debris::DebrisMaterial));
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    fxgl::RenderTarget counts;

    // Per measured frame: quads, in-reach and shadow fragments per pixel, the most quads on a pixel,
    // the share of pixels touched.
    std::vector<double> perPixel, inReach, shadows, most, used;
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
        const debris::DebrisLayer& layer = fxtest::FrameworkAccess::DebrisOf(effect);
        const int lw = layer.Width(), lh = layer.Height();
        if (lw <= 0 || lh <= 0 || !layer.TargetsReady()) {
            for (auto* v : {&perPixel, &inReach, &shadows, &most, &used}) v->push_back(0.0);
            continue;
        }
        if (static_cast<int>(counts.Width()) != lw || static_cast<int>(counts.Height()) != lh) {
            counts.Release();
            counts.Create(static_cast<unsigned>(lw), static_cast<unsigned>(lh), GL_RGBA32F);
        }
        counts.Clear();
        {
            fxgl::ScopedUniformBinding binding(debris::kDebrisMaterialBinding, material);
            fxgl::PassScope pass(counter, &counts);
            static const char* const kSamplers[4] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
            for (int k = 0; k < 4; ++k) pass.Texture(k, kSamplers[k], layer.State(k, layer.Current()));
            pass.Uniform("aspect", static_cast<float>(lw) / static_cast<float>(lh));
            pass.Uniform("lastDt", layer.LastDt());
            pass.Uniform("layerSize", static_cast<float>(lw), static_cast<float>(lh));
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glBindVertexArray(vertexArray);
            for (const int part : {0, 1}) {
                pass.UniformInt("part", part);
                glDrawArraysInstanced(GL_TRIANGLES, 0, 6, debris::DebrisLayer::kPieces);
            }
            glBindVertexArray(0);
            glDisable(GL_BLEND);
        }
        std::vector<float> texels(static_cast<size_t>(lw) * lh * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, counts.Framebuffer());
        glReadPixels(0, 0, lw, lh, GL_RGBA, GL_FLOAT, texels.data());
        double quads = 0.0, reach = 0.0, shadow = 0.0, top = 0.0, touched = 0.0;
        for (size_t k = 0; k < texels.size(); k += 4) {
            quads += texels[k];
            reach += texels[k + 1];
            shadow += texels[k + 2];
            top = std::max(top, static_cast<double>(texels[k]));
            touched += texels[k] > 0.0f ? 1.0 : 0.0;
        }
        const double pixels = static_cast<double>(lw) * lh;
        perPixel.push_back(quads / pixels);
        inReach.push_back(reach / pixels);
        shadows.push_back(shadow / pixels);
        most.push_back(top);
        used.push_back(touched / pixels);
    }
    counter.Release();
    material.Release();
    counts.Release();
    glDeleteVertexArrays(1, &vertexArray);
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
                "\"in_reach_per_pixel\":%.4f,\"shadow_per_pixel\":%.4f,\"pixel_max\":%.0f,\"pixels_used\":%.4f}\n",
                width, height, warmup, frames, mean(perPixel), mean(inReach), mean(shadows),
                *std::max_element(most.begin(), most.end()), mean(used));
    return 0;
}
