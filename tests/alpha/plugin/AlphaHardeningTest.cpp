// The guarantees Qor Dotweaver gives its hosts, for Qor Alpha: the host's GL state comes back
// exactly and does not change the picture, nothing is left after instances come and go, instances
// on two contexts keep their own pictures, and bad calls are refused or give a defined picture.
#include "AlphaHost.h"

#include "hostkit/EglContext.h"
#include "hostkit/GLStateSnapshot.h"

#include <EGL/egl.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace fxalpha;

// The picture size for this file. The rectangle in KeyPicture, the x < 12 strip of the two-context
// test and the 64 and 48 written out in the bad input records all rely on these numbers, so change
// them together.
constexpr int kW = 64, kH = 48;

// A keyable picture: skin on a green screen.
Picture KeyPicture() {
    // Skin fills columns 20 to 43 and rows 8 to 39. The screen's green falls from 180 at the left
    // to 117 at column 63, uneven but still well above its red 60 and blue 70.
    return Paint(kW, kH, [](int x, int y) -> Colour {
        return x >= 20 && x < 44 && y >= 8 && y < 40 ? Colour{224, 172, 140, 255} : Colour{60, 180 - x, 70, 255};
    });
}

// Settings of every stage: each mode with grow, feather and each view.
struct StageSetup {
    const char* what;
    // Parameters not listed stay as the instance has them, so a setup describes a full state only
    // on a newly created slot.
    std::vector<std::pair<const char*, float>> params;
};

const std::vector<StageSetup>& Setups() {
    // Built on the first call and kept for the rest of the process, so the returned reference
    // stays valid.
    static const std::vector<StageSetup> setups = {
        {"person (passes through)", {{"Mode", 0.0f}}},
        {"key, cut-out, grown and feathered", {{"Mode", 2.0f}, {"Grow", 0.3f}, {"Feather", 0.4f}}},
        {"key, matte, shrunk, inverted", {{"Mode", 2.0f}, {"View", 1.0f}, {"Grow", -0.3f}, {"Invert", 1.0f}}},
        {"background, overlay", {{"Mode", 1.0f}, {"View", 2.0f}, {"Learn_Time", 0.1f}}},
        {"background, feathered, no smoothing",
         {{"Mode", 1.0f}, {"Feather", 1.0f}, {"Smooth", 0.0f}, {"Learn_Time", 0.1f}}},
    };
    return setups;
}

void Apply(AlphaSlot& slot, const StageSetup& setup) {
    for (const auto& [name, value] : setup.params) slot.Set(name, value);
}

class AlphaHardening : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns only from that function, so it
        // has to be looked for here before GL is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        // GL holds an error until it is read. One left from earlier would be blamed on the test
        // that runs next.
        ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

// Everything a host may leave set, at once, around every call of each setup: the picture is the one
// of a well-behaved host, and the state is handed back as it was.
TEST_F(AlphaHardening, HostStateNeitherChangesThePictureNorSurvivesTheCall) {
    GLuint sampler = 0, hostTextures[16] = {}, hostVao = 0;
    glGenSamplers(1, &sampler);
    // A bound sampler object overrides the texture's own parameters. With a mipmap filter, a
    // texture that has only its base level is incomplete and does not give its picture, so a
    // sampler left bound during the plugin's passes shows up in the result.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glGenTextures(16, hostTextures);
    for (GLuint t : hostTextures) {
        glBindTexture(GL_TEXTURE_2D, t);
        // Only real, bound texture names are needed here; the texel's content is left undefined
        // because nothing should read it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenVertexArrays(1, &hostVao);
    // Sets state that would spoil a draw which relied on GL defaults. It has to run after the
    // test's own clear, which the scissor box and the colour mask would otherwise cut down.
    auto messy = [&] {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // With both factors ONE this gives destination minus source: over the cleared framebuffer
        // that is 0 - colour, which an RGBA8 target clamps to 0.
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glEnable(GL_SCISSOR_TEST);
        // Leaves 25 of the 3072 pixels writable if the scissor test stays on.
        glScissor(2, 2, 5, 5);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        glEnable(GL_CULL_FACE);
        // Culling both faces drops every triangle, so a pass drawn with this left on would produce
        // nothing.
        glCullFace(GL_FRONT_AND_BACK);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_NEVER);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        for (GLuint u = 0; u < 16; ++u) {
            glBindSampler(u, sampler);
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, hostTextures[u]);
        }
        // Neither unit 0 nor unit 15, where the loop ended, so a plugin that hands back a fixed
        // unit instead of the host's is noticed.
        glActiveTexture(GL_TEXTURE5);
        glBindVertexArray(hostVao);
    };
    // Puts GL's defaults back so that the next clear, the read-back and the next slot work
    // normally. The scissor rectangle keeps its values, which have no effect while the test is
    // disabled.
    auto tidy = [] {
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        for (GLuint u = 0; u < 16; ++u) {
            glBindSampler(u, 0);
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(0);
    };
    const Picture picture = KeyPicture();
    for (const StageSetup& setup : Setups()) {
        SCOPED_TRACE(setup.what);
        Picture expected;
        // The tidy run must come first: it fills `expected`, which the messy run is compared with.
        // Each run gets its own instance, so both start without history.
        for (bool hostIsMessy : {false, true}) {
            AlphaSlot slot(lib);
            ASSERT_TRUE(slot.Create(kW, kH));
            Apply(slot, setup);
            slot.SetInput(picture);
            std::string diff;
            for (int f = 0; f < 12; ++f) {
                // The clock starts at 0 for each instance, so frame f has the same time in both
                // runs and anything that depends on time matches.
                const double seconds = f / 60.0;
                lib.Call(FF_SET_TIME, Pointer(&seconds), slot.id);
                glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
                glViewport(0, 0, kW, kH);
                const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                // Without a clear, a pass that blends or covers only part of the target would mix
                // in the frame before.
                glClearBufferfv(GL_COLOR, 0, clear);
                if (hostIsMessy) messy();
                // Taken after the last state change the test makes, so whatever differs afterwards
                // was left by the plugin's call.
                const GLStateSnapshot before = GLStateSnapshot::Capture();
                FFGLTextureStruct* inputs[] = {&slot.record};
                ProcessOpenGLStruct frame{1, inputs, slot.framebuffer};
                EXPECT_EQ(lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), slot.id).UIntValue, FF_SUCCESS);
                // Differences from the 12 frames pile up in one string; it stays empty only if
                // each frame handed the state back.
                diff += before.Diff(GLStateSnapshot::Capture());
                EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
                tidy();
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            EXPECT_EQ(diff, "") << (hostIsMessy ? "messy host" : "tidy host");
            const Picture got = slot.Read8();
            if (!hostIsMessy) {
                expected = got;
            } else {
                // No tolerance is allowed: both runs have the same input, times and settings, so a
                // single differing byte means host state leaked into a pass.
                EXPECT_EQ(MaxByteDifference(got, expected), 0) << "the host's state changed the picture";
            }
        }
    }
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(16, hostTextures);
    glDeleteVertexArrays(1, &hostVao);
}

// Instances made, run in every setup and released, a hundred times: every kind of GL object is
// back at its count, and so is the program cache's share of them.
TEST_F(AlphaHardening, AHundredInstanceCyclesLeaveNoGLObjects) {
    // One cycle first, so what the driver keeps for itself after the first use is counted before.
    {
        AlphaSlot warm(lib);
        ASSERT_TRUE(warm.Create(kW, kH));
        ASSERT_TRUE(warm.Frames(KeyPicture(), 1));
    }
    const AllObjectCounts before = CountAllObjects();
    for (int cycle = 0; cycle < 100; ++cycle) {
        AlphaSlot slot(lib);
        ASSERT_TRUE(slot.Create(kW, kH));
        // With five setups, a hundred cycles run each one twenty times.
        Apply(slot, Setups()[static_cast<size_t>(cycle) % Setups().size()]);
        ASSERT_TRUE(slot.Frames(KeyPicture(), 2)) << "cycle " << cycle;
        slot.Release();
    }
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    const AllObjectCounts after = CountAllObjects();
    // Equality also catches a count that went down, which would mean that something the plugin did
    // not own was deleted.
    EXPECT_TRUE(after == before) << Describe(after) << " after, " << Describe(before) << " before";
}

void MakeNoContextCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    // With no context current there is no current display either, and then nothing needs
    // releasing. The release applies to the calling thread only.
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// An instance on a second context and one on the first, each in Key mode: the same picture on
// both; the other context's instance is refused here, and its context dying leaves ours unharmed.
TEST_F(AlphaHardening, InstancesOnTwoContextsKeepTheirOwnPictures) {
    std::string error;
    EglContext other;
    if (!other.Create(&error)) GTEST_SKIP() << "no second context: " << error;
    AlphaSlot away(lib);
    ASSERT_TRUE(away.Create(kW, kH));
    away.Set("Mode", 2.0f);
    ASSERT_TRUE(away.Frames(KeyPicture(), 3));
    // Read while the second context is still current, because framebuffers are not shared between
    // contexts. The bytes can be compared after the switch.
    const Picture awayPicture = away.Read8();

    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;
    AlphaSlot home(lib);
    ASSERT_TRUE(home.Create(kW, kH));
    home.Set("Mode", 2.0f);
    ASSERT_TRUE(home.Frames(KeyPicture(), 3));
    const Picture homePicture = home.Read8();
    EXPECT_EQ(MaxByteDifference(homePicture, awayPicture), 0);
    // Guards the comparison above: if both instances merely passed the picture through, they would
    // agree as well, but with alpha 1 in this strip of screen.
    EXPECT_LT(MeanOver(homePicture, kW, kH, 3, [](int x, int) { return x < 12; }), 0.01f) << "the key did not run";
    // Counted while `home` is alive, as the reference for the check after the other context's
    // instance has been released.
    const AllObjectCounts homeObjects = CountAllObjects();

    // The other context's instance asked for a frame here, and ours with no context at all.
    {
        FFGLTextureStruct* inputs[] = {&away.record};
        ProcessOpenGLStruct frame{1, inputs, 0};
        EXPECT_EQ(lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), away.id).UIntValue, FF_FAIL);
    }
    // Errors belong to the current context, so they are read before it is taken away. Until the
    // context is back, the test makes no GL call of its own.
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    MakeNoContextCurrent();
    {
        FFGLTextureStruct* inputs[] = {&home.record};
        ProcessOpenGLStruct frame{1, inputs, 0};
        EXPECT_EQ(lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), home.id).UIntValue, FF_FAIL);
    }
    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;

    // The other context dies with its instance alive; the instance is released afterwards.
    ASSERT_TRUE(other.MakeCurrent(&error)) << error;
    const FFInstanceID orphan = away.id;
    // Taking the id out of the slot leaves Release only the host's side to free, while its context
    // is still current, and keeps the instance alive past the context's end.
    away.id = nullptr;
    away.Release();
    other.Destroy();
    ASSERT_TRUE(fxtest::ContextAvailable(&error)) << error;
    // Object names are numbered per context, so the orphan's names may equal some of `home`'s.
    // Deleting them here would destroy the wrong objects, which the count below and the last frame
    // would show.
    EXPECT_EQ(lib.Call(FF_DEINSTANTIATE_GL, Value(0), orphan).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(CountAllObjects() == homeObjects) << Describe(CountAllObjects()) << " vs " << Describe(homeObjects);
    ASSERT_TRUE(home.Frames(KeyPicture(), 1));
    // Matching counts do not prove the contents intact, so one more frame has to give the same
    // bytes as before.
    EXPECT_EQ(MaxByteDifference(home.Read8(), homePicture), 0);
}

// The host's usual abuse, in every mode: refused with FF_FAIL, or a defined picture (finite,
// premultiplied, in 0..1) in a float framebuffer, without a GL error; never a crash.
TEST_F(AlphaHardening, BadCallsAreRefusedOrGiveADefinedPicture) {
    GLuint tiny = fxtest::MakeTexture8(1, 1, {200, 30, 90, 255});
    const int bigW = 7680, bigH = 4320;
    GLuint big = 0;
    glGenTextures(1, &big);
    glBindTexture(GL_TEXTURE_2D, big);
    // About 127 MiB with undefined texels, which is why the checks below bound the output's values
    // and do not expect particular colours.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bigW, bigH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A name no texture has (names are per kind of object, so another object's name may be one).
    const GLuint notTexture = 0x7FFFFF00u;
    ASSERT_FALSE(glIsTexture(notTexture));
    struct BadCall {
        const char* what;
        std::function<FFUInt32(AlphaSlot&)> call;
        // False accepts only FF_FAIL. True accepts FF_SUCCESS as well as a refusal.
        bool mayRender;
    };
    auto process = [this](AlphaSlot& slot, ProcessOpenGLStruct* frame) {
        glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
        glViewport(0, 0, slot.width, slot.height);
        const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(frame), slot.id).UIntValue;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return status;
    };
    // Returns a callable that outlives this call, so everything is captured by value. With a list,
    // its single entry is a null pointer.
    auto withFrame = [process](FFUInt32 inputCount, bool withList) {
        return [process, inputCount, withList](AlphaSlot& slot) {
            FFGLTextureStruct* inputs[] = {nullptr};
            ProcessOpenGLStruct frame{inputCount, withList ? inputs : nullptr, slot.framebuffer};
            return process(slot, &frame);
        };
    };
    auto withInput = [process](FFGLTextureStruct record) {
        // The lambda is mutable because the input list needs a non-const pointer to its own copy
        // of the record; that copy also lasts through the repeats.
        return [process, record](AlphaSlot& slot) mutable {
            FFGLTextureStruct* inputs[] = {&record};
            ProcessOpenGLStruct frame{1, inputs, slot.framebuffer};
            return process(slot, &frame);
        };
    };
    const std::vector<BadCall> calls = {
        {"no frame record",
         [this](AlphaSlot& slot) { return lib.Call(FF_PROCESS_OPENGL, Value(0), slot.id).UIntValue; }, false},
        {"no input", withFrame(0, false), false},
        {"null input list", withFrame(1, false), false},
        {"null input", withFrame(1, true), false},
        {"zero size", withInput({0, 0, 64, 48, 0}), false},
        {"hardware size smaller than the size", withInput({64, 48, 32, 24, 0}), false},
        {"a name that is no texture", withInput({64, 48, 64, 48, notTexture}), false},
        {"1x1 texture", withInput({1, 1, 1, 1, tiny}), true},
        {"8K texture", withInput({static_cast<FFUInt32>(bigW), static_cast<FFUInt32>(bigH), static_cast<FFUInt32>(bigW),
                                  static_cast<FFUInt32>(bigH), big}), true},
        {"picture smaller than its texture",
         withInput({1000, 700, static_cast<FFUInt32>(bigW), static_cast<FFUInt32>(bigH), big}), true},
        {"tiny viewport", [this](AlphaSlot& slot) {
             // The new viewport stays with the instance after the call, so the loop below sets the
             // normal one again before its last frame.
             const FFGLViewportStruct viewport{0, 0, 1, 1};
             lib.Call(FF_RESIZE, Pointer(&viewport), slot.id);
             glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
             glViewport(0, 0, 1, 1);
             FFGLTextureStruct* inputs[] = {&slot.record};
             ProcessOpenGLStruct frame{1, inputs, slot.framebuffer};
             const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), slot.id).UIntValue;
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
             return status; }, true},
        {"huge viewport over a small framebuffer", [this](AlphaSlot& slot) {
             // A single RGBA8 target of this size would take 1 GiB, while the framebuffer behind
             // it is only 64 by 48.
             const FFGLViewportStruct viewport{0, 0, 16384, 16384};
             lib.Call(FF_RESIZE, Pointer(&viewport), slot.id);
             glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
             glViewport(0, 0, 16384, 16384);
             FFGLTextureStruct* inputs[] = {&slot.record};
             ProcessOpenGLStruct frame{1, inputs, slot.framebuffer};
             const FFUInt32 status = lib.Call(FF_PROCESS_OPENGL, Pointer(&frame), slot.id).UIntValue;
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
             return status; }, true},
    };
    for (float mode : {0.0f, 1.0f, 2.0f}) {
        for (const BadCall& bad : calls) {
            SCOPED_TRACE(std::string(bad.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            AlphaSlot slot(lib);
            // A float target keeps NaN, negative values and values above 1, which RGBA8 would
            // clamp out of sight.
            ASSERT_TRUE(slot.Create(kW, kH, GL_RGBA32F));
            slot.Set("Mode", mode);
            slot.Set("Learn_Time", 0.1f);
            slot.Set("Feather", 0.5f);
            // Good frames first, so that the bad call meets an instance with history, and a
            // refused call leaves a defined picture to read back.
            ASSERT_TRUE(slot.Frames(KeyPicture(), 10));
            // Repeated because a bad call may do its damage only to the call after it.
            for (int repeat = 0; repeat < 3; ++repeat) {
                const FFUInt32 status = bad.call(slot);
                EXPECT_TRUE(status == FF_FAIL || (bad.mayRender && status == FF_SUCCESS)) << status;
            }
            EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
            const std::vector<float> out = slot.ReadF();
            for (size_t i = 0; i < out.size(); i += 4) {
                const float a = out[i + 3];
                ASSERT_TRUE(std::isfinite(a) && a >= 0.0f && a <= 1.0f) << "alpha " << a << " at " << i / 4;
                for (int k = 0; k < 3; ++k) {
                    // Premultiplied colour cannot exceed its alpha: at alpha 0.5 a channel may
                    // reach 0.5, plus a small allowance for rounding.
                    ASSERT_TRUE(std::isfinite(out[i + k]) && out[i + k] >= 0.0f && out[i + k] <= a + 1e-4f)
                        << "channel " << k << " " << out[i + k] << " over alpha " << a << " at " << i / 4;
                }
            }
            // The instance still works afterwards.
            const FFGLViewportStruct viewport{0, 0, kW, kH};
            lib.Call(FF_RESIZE, Pointer(&viewport), slot.id);
            EXPECT_EQ(slot.Frame(), FF_SUCCESS);
        }
    }
    glDeleteTextures(1, &tiny);
    glDeleteTextures(1, &big);
}

// A host's interface thread moving every parameter (modes, views, grow, learn presses) while the
// render thread draws: each frame succeeds with a defined picture and no GL error.
TEST_F(AlphaHardening, ParametersSetFromAnotherThreadWhileFramesRender) {
    AlphaSlot slot(lib);
    ASSERT_TRUE(slot.Create(kW, kH, GL_RGBA32F));
    slot.SetInput(KeyPicture());
    const FFUInt32 count = lib.NumParameters().value_or(0);
    // Also protects the `% count` below: an unknown count becomes 0, and the test must end before
    // the thread divides by it.
    ASSERT_GT(count, 20u);
    std::atomic<bool> done{false};
    // This thread makes no GL calls of its own, since the context is current on the rendering
    // thread.
    std::thread ui([&] {
        unsigned seed = 1;
        while (!done.load()) {
            // Unsigned arithmetic wraps, so the fixed seed gives the same run of requests each
            // time, though not the same interleaving with frames. The low bits of such a generator
            // repeat quickly, so the index is taken from bit 8 up.
            seed = seed * 1664525u + 1013904223u;
            const FFUInt32 index = (seed >> 8) % count;
            const auto range = lib.ParameterRange(index);
            const float t = static_cast<float>((seed >> 16) & 0xFF) / 255.0f;
            // A byte of 51 gives t = 0.2, which in a range of 0 to 2 becomes 0.4. Without a known
            // range, t itself is sent.
            const float value = range ? range->min + t * (range->max - range->min) : t;
            // The value travels as the float's bit pattern in an unsigned 32-bit field, not as a
            // converted integer.
            SetParameterStruct request{index, Value(FloatBits(value))};
            lib.Call(FF_SET_PARAMETER, Pointer(&request), slot.id);
        }
    });
    int refused = 0;
    // Refusals are counted, not asserted: an ASSERT would return while the thread is still
    // joinable, and destroying it then ends the process.
    for (int f = 0; f < 150; ++f) refused += slot.Frame() == FF_SUCCESS ? 0 : 1;
    done.store(true);
    // The thread uses `slot` and `done` by reference, so it has to finish before any statement
    // that can leave the test.
    ui.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<float> out = slot.ReadF();
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= 0.0f && out[i] <= 1.0f) << i;
}

// Values no slider gives: refused, the parameter keeps its value, and frames go on.
TEST_F(AlphaHardening, NonFiniteParameterValuesAreRefused) {
    AlphaSlot slot(lib);
    ASSERT_TRUE(slot.Create(kW, kH));
    const FFUInt32 count = lib.NumParameters().value_or(0);
    ASSERT_GT(count, 20u);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (FFUInt32 index = 0; index < count; ++index) {
        const float before = GetParam(lib, slot.id, index);
        for (float value : bad) {
            EXPECT_FALSE(SetParam(lib, slot.id, index, value)) << "parameter " << index;
            // Comparing bits demands the identical value; even 0 turned into -0 would fail.
            EXPECT_EQ(FloatBits(GetParam(lib, slot.id, index)), FloatBits(before)) << "parameter " << index;
        }
    }
    // Out-of-range values are clamped into the advertised range, so every mode still renders.
    for (float mode : {1.0f, 2.0f}) {
        slot.Set("Mode", mode);
        for (const char* name : {"Grow", "Feather", "Similarity", "Smooth", "Threshold", "Softness", "Learn_Time"}) {
            // Finite, so it is not covered by the refusal above, yet its square overflows a float
            // to infinity if it reaches the arithmetic unclamped.
            slot.Set(name, 1e30f);
        }
        EXPECT_TRUE(slot.Frames(KeyPicture(), 3));
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
