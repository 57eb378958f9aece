// The host side of a frame, counted rather than timed: GL state queries (through linker wraps of the
// query entry points) and heap allocations (through a replaced operator new) per frame of the
// effect, with every stage running and without.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> queries{0};

void* CountedAlloc(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void CountQuery() {
    if (counting.load(std::memory_order_relaxed)) {
        queries.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

// Every plain and nothrow form, so that each allocation and its release meet in malloc and free (a
// sanitizer build checks that they pair); the aligned forms stay with the runtime, which pairs them.
void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The GL 1.1 query entry points are linked directly, so the linker can wrap them (-Wl,--wrap=...).
extern "C" {
void __real_glGetIntegerv(GLenum name, GLint* data);
void __real_glGetFloatv(GLenum name, GLfloat* data);
void __real_glGetBooleanv(GLenum name, GLboolean* data);
GLboolean __real_glIsTexture(GLuint texture);
GLboolean __real_glIsEnabled(GLenum cap);
GLenum __real_glGetError();
void __wrap_glGetIntegerv(GLenum name, GLint* data) {
    CountQuery();
    __real_glGetIntegerv(name, data);
}
void __wrap_glGetFloatv(GLenum name, GLfloat* data) {
    CountQuery();
    __real_glGetFloatv(name, data);
}
void __wrap_glGetBooleanv(GLenum name, GLboolean* data) {
    CountQuery();
    __real_glGetBooleanv(name, data);
}
GLboolean __wrap_glIsTexture(GLuint texture) {
    CountQuery();
    return __real_glIsTexture(texture);
}
GLboolean __wrap_glIsEnabled(GLenum cap) {
    CountQuery();
    return __real_glIsEnabled(cap);
}
GLenum __wrap_glGetError() {
    CountQuery();
    return __real_glGetError();
}
}

namespace {

struct FrameCounts {
    std::vector<long> allocations;
    std::vector<long> queries;
};

// Runs warm-up frames (targets are made then), then counts each of `frames` frames separately.
FrameCounts CountFrames(const std::vector<std::pair<const char*, float>>& settings, int frames) {
    FrameCounts counts;
    const int w = 64, h = 48;
    std::vector<unsigned char> picture;
    for (int i = 0; i < w * h; ++i) {
        const auto v = static_cast<unsigned char>(i * 7);
        picture.insert(picture.end(), {v, static_cast<unsigned char>(255 - v), 90, 255});
    }
    const GLuint input = fxtest::MakeTexture8(w, h, picture);
    fxgl::RenderTarget output;
    EXPECT_TRUE(output.Create(w, h, GL_RGBA8));
    ZYNE_Dotweaver fx;
    // The perf log looks for its switch file every 3 s on the instance's clock (building the file
    // names allocates); this clock moves one frame per frame, so only the first frame looks.
    fxtest::SteppedClock clock;
    fx.SetClock(&clock);
    for (const auto& setting : settings) {
        auto param = fx.GetParam(setting.first);
        EXPECT_TRUE(param) << setting.first;
        if (param) param->SetValue(setting.second);
    }
    const ffgl::FFGLViewportStruct viewport{0, 0, w, h};
    EXPECT_EQ(fx.InitGL(&viewport), ffgl::FF_SUCCESS);
    ffgl::FFGLTextureStruct record{w, h, w, h, input};
    ffgl::FFGLTextureStruct* inputs[] = {&record};
    ffgl::ProcessOpenGLStruct frame{1, inputs, output.Framebuffer()};
    glBindFramebuffer(GL_FRAMEBUFFER, output.Framebuffer());
    glViewport(0, 0, w, h);
    double t = 0.0;
    for (int f = 0; f < 3 + frames; ++f) {
        clock.Advance(1.0 / 60.0);
        fx.SetTime(t += 1.0 / 60.0);
        const bool count = f >= 3;
        allocations = 0;
        queries = 0;
        counting = count;
        const ffgl::FFUInt32 status = fx.ProcessOpenGL(&frame);
        counting = false;
        EXPECT_EQ(status, ffgl::FF_SUCCESS);
        if (count) {
            counts.allocations.push_back(allocations.load());
            counts.queries.push_back(queries.load());
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fx.DeInitGL();
    output.Release();
    fxtest::DeleteTexture(input);
    return counts;
}

TEST(FramePathCounts, NoAllocationsAndOnlyTheRecordedStateQueriesPerFrame) {
    FX_REQUIRE_GL();
    const struct {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    } cases[] = {
        {"default look", {}},
        {"every stage: motion, person scope, studio light, 50 %",
         {{"Motion_Mode", 1.0f}, {"Scope", 1.0f}, {"Studio_3D", 1.0f}, {"Render_Scale", 3.0f}}},
    };
    for (const auto& c : cases) {
        const int frames = 6;
        const FrameCounts counts = CountFrames(c.settings, frames);
        ASSERT_EQ(counts.queries.size(), static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            // The draw and read framebuffers and the viewport are recorded once; the input texture is
            // checked once. (The one completeness check of the host's framebuffer goes through GLEW's
            // pointers, which no wrap reaches, and is not among these.)
            EXPECT_EQ(counts.queries[f], 4) << c.name << ", frame " << f;
            EXPECT_EQ(counts.allocations[f], 0) << c.name << ", frame " << f;
        }
        std::string perFrame;
        for (int f = 0; f < frames; ++f) {
            perFrame += " " + std::to_string(counts.queries[f]) + "/" + std::to_string(counts.allocations[f]);
        }
        std::printf("[ counts   ] %s: GL queries/allocations per frame:%s\n", c.name, perFrame.c_str());
    }
}

}  // namespace
