// A raw host for the hardening tests: the built plugin called through plugMain with nothing
// between, one "slot" per instance with its own input texture and output framebuffer, and the GL
// queries the tests compare before and after a call.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "hostkit/PluginLibrary.h"

namespace fxhard {

using namespace ffgl;

// The built plugin loaded, with a GL context current; the hardening suites' fixtures derive from it.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        FX_REQUIRE_GL();
        std::string error;
        ASSERT_TRUE(lib.Load(FX_PLUGIN_PATH, &error)) << error;
    }
    PluginLibrary lib;
};

inline FFMixed Value(FFUInt32 v) { return MakeMixed(v); }
inline FFMixed Pointer(const void* p) { return MakeMixed(const_cast<void*>(p)); }
inline FFMixed PointerBits(std::uintptr_t bits) { return MakeMixed(reinterpret_cast<void*>(bits)); }
inline FFInstanceID Handle(std::uintptr_t bits) { return reinterpret_cast<FFInstanceID>(bits); }

// Failure is FF_FAIL in the low 32 bits; calls that answer a pointer may also fail with null.
inline bool IsFailure(FFUInt32 code, FFMixed m) {
    const bool pointerAnswer = code == FF_GET_INFO || code == FF_GET_PARAMETER_NAME || code == FF_GET_EXTENDED_INFO ||
                               code == FF_GET_PARAMETER_DISPLAY || code == FF_INSTANTIATE_GL ||
                               code == FF_GET_PLUGIN_SHORT_NAME || code == FF_GET_PARAMETER_ELEMENT_NAME ||
                               code == FF_GET_FILE_PARAMETER_EXTENSION;
    return m.UIntValue == FF_FAIL || (pointerAnswer && m.PointerValue == nullptr);
}

inline FFUInt32 FloatBits(float f) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}
inline float BitsFloat(FFUInt32 bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Index of a parameter by its name, from the plugin's own answers.
inline FFUInt32 ParamIndex(const PluginLibrary& lib, const std::string& name) {
    const auto count = lib.NumParameters().value_or(0);
    for (FFUInt32 i = 0; i < count; ++i) {
        if (lib.ParameterName(i).value_or("") == name) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0xFFFFFFFFu;
}

inline bool SetParam(const PluginLibrary& lib, FFInstanceID id, FFUInt32 index, float value) {
    SetParameterStruct request{index, Value(FloatBits(value))};
    return lib.Call(FF_SET_PARAMETER, Pointer(&request), id).UIntValue == FF_SUCCESS;
}

inline float GetParam(const PluginLibrary& lib, FFInstanceID id, FFUInt32 index) {
    return BitsFloat(lib.Call(FF_GET_PARAMETER, Value(index), id).UIntValue);
}

// Straight RGBA8 test picture, bottom row first: colour bars over a ramp with a translucent corner,
// shifted by `offset` texels so that motion can be simulated.
inline std::vector<unsigned char> Card(int w, int h, int offset = 0) {
    static const unsigned char bars[6][3] = {{230, 40, 40}, {40, 200, 60}, {40, 70, 220},
                                             {240, 220, 30}, {220, 60, 200}, {225, 170, 140}};
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = (x + offset) % w;
            unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (y >= h / 2) {
                const unsigned char* c = bars[std::min(5, sx * 6 / w)];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
            } else {
                p[0] = p[1] = p[2] = static_cast<unsigned char>(255 * sx / std::max(1, w - 1));
            }
            p[3] = (sx * 5 > w * 4 && y * 4 < h) ? 96 : 255;
        }
    return rgba;
}

// One instance with its host side: the input texture, an output framebuffer and the frame clock.
class Slot {
public:
    explicit Slot(PluginLibrary& library) : lib(library) {}
    ~Slot() { Release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Creates the host side and instantiates with viewport {0, 0, w, h}; false if the plugin refuses.
    // hostState, when given, is applied right before the instantiate call (and left set).
    // quietLooks turns off the Dotweaver's clock-driven grain (Crack, Debris) for plugins that have it.
    bool Create(int w, int h, GLenum outputFormat = GL_RGBA8, const std::function<void()>& hostState = {},
                bool quietLooks = true) {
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
        if (hostState) hostState();
        id = lib.Call(FF_INSTANTIATE_GL, Pointer(&viewport)).PointerValue;
        if (PluginLibrary::IsFailPointer(id)) {
            id = nullptr;
            return false;
        }
        // The looks without their clock-driven grain, so pictures repeat frame for frame.
        if (quietLooks) {
            Set("Crack", 0.0f);
            Set("Debris", 0.0f);
        }
        return true;
    }

    void Set(const std::string& name, float value) { EXPECT_TRUE(SetParam(lib, id, ParamIndex(lib, name), value)) << name; }

    // Binds the output, clears it and asks for one frame; the host state around it is the caller's.
    FFUInt32 Frame() {
        const double seconds = frames / 60.0;
        lib.Call(FF_SET_TIME, Pointer(&seconds), id);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, clear);
        return Process();
    }

    // The process call alone, into whatever the host has bound.
    FFUInt32 Process() {
        FFGLTextureStruct* inputs[] = {&record};
        ProcessOpenGLStruct frame{1, inputs, framebuffer};
        const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), id).UIntValue;
        ++frames;
        return status;
    }

    std::vector<unsigned char> Read8() const {
        std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return bytes;
    }

    std::vector<float> ReadF() const {
        std::vector<float> values(static_cast<size_t>(width) * height * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, values.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return values;
    }

    void SetInput(const std::vector<unsigned char>& rgba) {
        glBindTexture(GL_TEXTURE_2D, input);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    bool Deinstantiate() {
        const bool ok = id && lib.Call(FF_DEINSTANTIATE_GL, Value(0), id).UIntValue == FF_SUCCESS;
        id = nullptr;
        return ok;
    }

    // Host objects only; the instance must be gone (Deinstantiate) or is left as it is.
    void Release() {
        if (id) Deinstantiate();
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (output) glDeleteTextures(1, &output);
        if (input) glDeleteTextures(1, &input);
        framebuffer = output = input = 0;
    }

    FFInstanceID id = nullptr;
    FFGLTextureStruct record{};
    GLuint input = 0;
    GLuint output = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
    int frames = 0;

private:
    PluginLibrary& lib;
};

// Every kind of GL object, counted by name, so a leak of any kind shows.
struct AllObjectCounts {
    fxtest::GLObjectCounts common;
    int samplers = 0, renderbuffers = 0, transformFeedbacks = 0, syncsUnused = 0;
    bool operator==(const AllObjectCounts& o) const {
        return common == o.common && samplers == o.samplers && renderbuffers == o.renderbuffers &&
               transformFeedbacks == o.transformFeedbacks;
    }
};

inline AllObjectCounts CountAllObjects(GLuint limit = 4096) {
    AllObjectCounts c;
    c.common = fxtest::CountGLObjects(limit);
    for (GLuint name = 1; name <= limit; ++name) {
        c.samplers += glIsSampler(name) ? 1 : 0;
        c.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        c.transformFeedbacks += glIsTransformFeedback(name) ? 1 : 0;
    }
    return c;
}

inline std::string Describe(const AllObjectCounts& c) {
    return fxtest::Describe(c.common) + ", samplers " + std::to_string(c.samplers) + ", renderbuffers " +
           std::to_string(c.renderbuffers) + ", transform feedbacks " + std::to_string(c.transformFeedbacks);
}

// Resident memory of this process in KiB (Linux), 0 where unknown.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Drains GL errors; the first one, or GL_NO_ERROR.
inline GLenum TakeGLError() {
    const GLenum first = glGetError();
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}

inline int MaxByteDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace fxhard
