// Qor Alpha driven through its entry point as a host drives it: one instance with its input
// texture, an output framebuffer and a 60 fps host clock, plus the made-up pictures the tests
// show it. Builds on the hardening support of the main plugin's tests.
#pragma once

#include "HardeningSupport.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace fxalpha {

using namespace fxhard;

// A straight RGBA8 picture, bottom row first, made pixel by pixel.
using Picture = std::vector<unsigned char>;
using Colour = std::array<int, 4>;

inline Picture Paint(int w, int h, const std::function<Colour(int x, int y)>& at) {
    Picture p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = at(x, y);
            for (int k = 0; k < 4; ++k) {
                p[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<unsigned char>(std::clamp(c[k], 0, 255));
            }
        }
    return p;
}

class AlphaSlot {
public:
    explicit AlphaSlot(PluginLibrary& library) : lib(library) {}
    ~AlphaSlot() { Release(); }
    AlphaSlot(const AlphaSlot&) = delete;
    AlphaSlot& operator=(const AlphaSlot&) = delete;

    // The host side and an instance with viewport {0, 0, w, h}; false if the plugin refuses.
    bool Create(int w, int h, GLenum outputFormat = GL_RGBA8) {
        width = w;
        height = h;
        input = fxtest::MakeTexture8(w, h, Card(w, h));
        record = {static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                  static_cast<FFUInt32>(h), input};
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(outputFormat), w, h, 0, GL_RGBA,
                     outputFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
        id = lib.Call(FF_INSTANTIATE_GL, Pointer(&viewport)).PointerValue;
        if (PluginLibrary::IsFailPointer(id)) {
            id = nullptr;
            return false;
        }
        return true;
    }

    void Set(const std::string& name, float value) {
        EXPECT_TRUE(SetParam(lib, id, ParamIndex(lib, name), value)) << name;
    }

    void SetInput(const Picture& rgba) {
        glBindTexture(GL_TEXTURE_2D, input);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // One frame 1/60 s after the last into the cleared output.
    FFUInt32 Frame() {
        const double seconds = frames / 60.0;
        lib.Call(FF_SET_TIME, Pointer(&seconds), id);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        FFGLTextureStruct* inputs[] = {&record};
        ProcessOpenGLStruct frame{1, inputs, framebuffer};
        const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), id).UIntValue;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ++frames;
        return status;
    }

    // Frames of one picture; false at the first one refused.
    bool Frames(const Picture& rgba, int count) {
        SetInput(rgba);
        for (int i = 0; i < count; ++i) {
            if (Frame() != FF_SUCCESS) return false;
        }
        return true;
    }

    Picture Read8() const {
        Picture bytes(static_cast<size_t>(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return bytes;
    }

    std::vector<float> ReadF() const {
        std::vector<float> values(static_cast<size_t>(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, values.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return values;
    }

    bool Deinstantiate() {
        const bool ok = id && lib.Call(FF_DEINSTANTIATE_GL, Value(0), id).UIntValue == FF_SUCCESS;
        id = nullptr;
        return ok;
    }

    void Release() {
        if (id) Deinstantiate();
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (output) glDeleteTextures(1, &output);
        if (input) glDeleteTextures(1, &input);
        framebuffer = output = input = 0;
    }

    FFInstanceID id = nullptr;
    FFGLTextureStruct record{};
    GLuint input = 0, output = 0, framebuffer = 0;
    int width = 0, height = 0, frames = 0;

private:
    PluginLibrary& lib;
};

// Channel k (0..3) of pixel (x, y) of a read-back, 0..1.
inline float At(const Picture& p, int w, int x, int y, int k) {
    return p[(static_cast<size_t>(y) * w + x) * 4 + k] / 255.0f;
}

// Mean of channel k over the pixels for which `inside` holds.
inline float MeanOver(const Picture& p, int w, int h, int k, const std::function<bool(int, int)>& inside) {
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y)) {
                sum += At(p, w, x, y, k);
                ++count;
            }
    return count ? static_cast<float>(sum / count) : 0.0f;
}

}  // namespace fxalpha
