#include "GLTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "hostkit/PluginLibrary.h"

namespace fxtest {

namespace {

// One instance of the effect in-process and one of the built plugin through its entry point stay alive
// for the whole test process: their program caches then hold the composed main program, which is
// compiled once per process instead of once per test.
class WarmPrograms : public ::testing::Environment {
public:
    void SetUp() override {
        // Plugins driven through their entry point take their shader clock from the host's time,
        // as in fxhost, so that a render never depends on how long the machine took for it. The
        // plugins read this at their first frame; in-process instances are set one by one.
        setenv("FX_DEMO_CLOCK", "1", 1);
        // The plugins keep process-lifetime state (program cache, dispatcher) reachable only from their
        // statics; once unloaded, the leak checker of a sanitizer build would see it as lost. Loaded
        // with RTLD_NODELETE here, every plugin the tests open stays mapped until the process ends.
        for (const char* path : {FX_SAMPLE_PATHS FX_PLUGIN_PATH}) {
            dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        }
        std::string why;
        if (!ContextAvailable(&why)) {
            return;
        }
        const ffgl::FFGLViewportStruct viewport{0, 0, 64, 48};
        effect = std::make_unique<ZYNE_Dotweaver>();
        effectReady = effect->InitGL(&viewport) == ffgl::FF_SUCCESS;
        std::string error;
        if (library.Load(FX_PLUGIN_PATH, &error) && library.InitialiseV2()) {
            instance = library.InstantiateGL(viewport);
        }
    }
    void TearDown() override {
        if (instance) {
            library.DeinstantiateGL(instance);
            instance = nullptr;
        }
        if (library.IsLoaded()) {
            library.Deinitialise();
        }
        if (effectReady) {
            effect->DeInitGL();
        }
        effect.reset();
    }

private:
    std::unique_ptr<ZYNE_Dotweaver> effect;
    bool effectReady = false;
    PluginLibrary library;
    ffgl::FFInstanceID instance = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kWarmPrograms =
    ::testing::AddGlobalTestEnvironment(new WarmPrograms);

}  // namespace

GLuint MakeTexture8(int w, int h, const std::vector<unsigned char>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLuint MakeTextureF(int w, int h, const std::vector<float>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void DeleteTexture(GLuint texture) { glDeleteTextures(1, &texture); }

std::vector<Rgba> ReadTarget(const fxgl::RenderTarget& target, int colour) {
    std::vector<Rgba> pixels(static_cast<size_t>(target.Width()) * target.Height());
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colour));
    glReadPixels(0, 0, static_cast<GLsizei>(target.Width()), static_cast<GLsizei>(target.Height()), GL_RGBA,
                 GL_FLOAT, pixels.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

std::vector<unsigned char> ReadBound8(int x, int y, int w, int h) {
    std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

std::vector<unsigned char> Disc(int w, int h, float cx, float cy, float radius) {
    std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            const float a = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
            if (a <= 0.0f) continue;
            unsigned char* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
            const bool stripe = (int(std::floor((float(x) - cx) / 3.0f)) & 1) != 0;
            p[0] = static_cast<unsigned char>(std::lround(a * (stripe ? 230 : 90)));
            p[1] = static_cast<unsigned char>(std::lround(a * 120));
            p[2] = static_cast<unsigned char>(std::lround(a * (stripe ? 60 : 200)));
            p[3] = static_cast<unsigned char>(std::lround(a * 255));
        }
    return bytes;
}

}  // namespace fxtest
