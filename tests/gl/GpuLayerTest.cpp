// The GPU layer on a real context: targets, the shared pool, the program cache and the quad.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "GLTestSupport.h"
#include "ffgl/Effect.h"
#include "gl/Pass.h"
#include "gl/PingPong.h"
#include "gl/SharedTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "Shaders.h"

namespace {

// Red carries the uniform, green and blue carry uv, so one pixel read back shows both the value
// set and where the quad put it.
const char* const kRedFS = "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform float level;\n"
                           "void main() { fragColor = vec4(level, uv, 1.0); }\n";

TEST(RenderTargetGL, CreateTwiceFailsAndKeepsTheTarget) {
    // The skip and fail macros inside return from the function they stand in, so this line ends
    // the whole test when there is no context and has to come before the first GL call.
    FX_REQUIRE_GL();
    fxgl::RenderTarget target;
    ASSERT_TRUE(target.Create(8, 4, GL_RGBA16F));
    const GLuint fbo = target.Framebuffer();
    const GLuint tex = target.Texture();
    // Size and format both differ from the first call, so a target that was rebuilt in spite of
    // the false result would show in the names or the width below.
    EXPECT_FALSE(target.Create(16, 16, GL_RGBA8));
    EXPECT_EQ(target.Framebuffer(), fbo);
    EXPECT_EQ(target.Texture(), tex);
    EXPECT_EQ(target.Width(), 8u);
    const ffgl::FFGLTextureStruct info = ffglqs::TextureInfo(target);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.HardwareWidth, 8u);
    EXPECT_EQ(info.Height, 4u);
    EXPECT_EQ(info.HardwareHeight, 4u);
    EXPECT_EQ(info.Handle, tex);
    target.Release();
    EXPECT_FALSE(target.IsValid());
    // The names were copied before the release, so GL itself can be asked whether the objects are
    // gone.
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(tex));
    // Releasing a target that is already empty has to be harmless.
    target.Release();
}

TEST(RenderTargetGL, ZeroSizeFailsCleanly) {
    FX_REQUIRE_GL();
    const auto before = fxtest::CountGLObjects(512);
    fxgl::RenderTarget target;
    EXPECT_FALSE(target.Create(0, 0, GL_RGBA8));
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(fxtest::CountGLObjects(512), before);
    // Takes any errors the refused Create left behind, since GL keeps them until they are read and
    // a later test in this context would find them.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// A target of n colours: fragment output k lands in texture k, each texture samples with the asked
// filter, Clear reaches every colour, and counts outside 1 to 8 are refused leaving nothing.
TEST(RenderTargetGL, EveryColourTakesItsOwnOutput) {
    FX_REQUIRE_GL();
    fxgl::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    const struct {
        int colours;
        GLenum filter;
    } cases[] = {{1, GL_LINEAR}, {2, GL_LINEAR}, {4, GL_NEAREST}, {8, GL_NEAREST}};
    for (const auto& c : cases) {
        std::string fs = "#version 410 core\nin vec2 uv;\nuniform float level;\n";
        // Declares one output per colour, each with an explicit location, so that output k is tied
        // to attachment k and not to an order the linker picks.
        for (int k = 0; k < c.colours; ++k) {
            fs += "layout(location = " + std::to_string(k) + ") out vec4 out" + std::to_string(k) + ";\n";
        }
        fs += "void main() {\n";
        for (int k = 0; k < c.colours; ++k) {
            // Each output gets its own red value: with level 0.25, colour 0 holds 0.25 and colour
            // 3 holds 3.25, so swapped attachments cannot pass.
            fs += "    out" + std::to_string(k) + " = vec4(level + " + std::to_string(k) + ".0, uv, 1.0);\n";
        }
        fs += "}\n";
        fxgl::ShaderProgram program;
        ASSERT_TRUE(program.Compile(kPassVS, fs.c_str())) << c.colours;
        fxgl::RenderTarget target;
        ASSERT_TRUE(target.Create(4, 2, GL_RGBA32F, c.colours, c.filter)) << c.colours;
        EXPECT_EQ(target.Colours(), c.colours);
        // Colours are numbered from 0, so this index is one past the last.
        EXPECT_EQ(target.Texture(c.colours), 0u) << "no texture past the last colour";
        {
            // The braces end the pass before the target is read back.
            fxgl::PassScope pass(program, &target);
            pass.Uniform("level", 0.25f);
            pass.Draw(quad);
        }
        for (int k = 0; k < c.colours; ++k) {
            const auto pixels = fxtest::ReadTarget(target, k);
            // Pixel 5 of the 4 x 2 target is x = 1, y = 1 (1 * 4 + 1). Its centre lies at 1.5 of 4
            // texels, so uv.x is 0.375.
            EXPECT_FLOAT_EQ(pixels[5].r, 0.25f + static_cast<float>(k)) << c.colours << " colours, colour " << k;
            EXPECT_NEAR(pixels[5].g, 1.5f / 4.0f, fxtest::kFloatTol) << c.colours << " colours, colour " << k;
            GLint filter = 0;
            glBindTexture(GL_TEXTURE_2D, target.Texture(k));
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(static_cast<GLenum>(filter), c.filter) << c.colours << " colours, colour " << k;
        }
        target.Clear();
        for (int k = 0; k < c.colours; ++k) {
            EXPECT_EQ(fxtest::ReadTarget(target, k)[5].r, 0.0f) << c.colours << " colours, colour " << k << " cleared";
        }
        target.Release();
        program.Release();
    }
    quad.Release();
    // Counted after the quad and the programs are released, so that only the refused targets could
    // change the number.
    const auto before = fxtest::CountGLObjects(512);
    for (const int colours : {0, fxgl::RenderTarget::kMaxColours + 1}) {
        fxgl::RenderTarget target;
        EXPECT_FALSE(target.Create(4, 2, GL_RGBA8, colours)) << colours;
        EXPECT_FALSE(target.IsValid());
    }
    EXPECT_EQ(fxtest::CountGLObjects(512), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(SharedTargetGL, SameSizeSharesAndLastReleaseFrees) {
    FX_REQUIRE_GL();
    // The pool is shared by the process and may already hold entries, so the test checks
    // differences from this count and not absolute numbers.
    const int entriesBefore = fxgl::SharedTargetCount();
    fxgl::SharedTargetSlot a = nullptr, b = nullptr, c = nullptr;
    ASSERT_TRUE(fxgl::AcquireSharedTarget(a, 32, 16));
    ASSERT_TRUE(fxgl::AcquireSharedTarget(b, 32, 16));
    ASSERT_TRUE(fxgl::AcquireSharedTarget(c, 16, 16));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->references, 2);
    // Three slots but two sizes: a and b share the 32 x 16 entry, c has its own.
    EXPECT_EQ(fxgl::SharedTargetCount(), entriesBefore + 2);
    const GLuint texture = a->target.Texture();

    // Re-acquiring the size a slot already holds changes nothing.
    ASSERT_TRUE(fxgl::AcquireSharedTarget(a, 32, 16));
    // Still 2 and not 3: a second reference for the same slot would never be given back, and the
    // target would outlive its users.
    EXPECT_EQ(b->references, 2);

    fxgl::ReleaseSharedTarget(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(glIsTexture(texture)) << "the other user keeps the target alive";
    // Acquiring another size moves the slot: the old entry is released.
    ASSERT_TRUE(fxgl::AcquireSharedTarget(b, 16, 16));
    EXPECT_EQ(b, c);
    // After a let go, b was the last user of the 32 x 16 entry, so its move to the other size
    // frees that texture.
    EXPECT_FALSE(glIsTexture(texture));
    fxgl::ReleaseSharedTarget(b);
    fxgl::ReleaseSharedTarget(c);
    // c was released on the line before; the repeat must not take the count below where it
    // started.
    fxgl::ReleaseSharedTarget(c);
    EXPECT_EQ(fxgl::SharedTargetCount(), entriesBefore);
}

TEST(ShaderProgramGL, IdenticalSourcesShareOneProgram) {
    FX_REQUIRE_GL();
    const int cacheBefore = fxgl::ProgramCacheSize();
    fxgl::ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kPassVS, kRedFS));
    ASSERT_TRUE(second.Compile(kPassVS, kRedFS));
    EXPECT_EQ(first.GetProgram(), second.GetProgram());
    // Two compiles, one new entry: the second took the program of the first.
    EXPECT_EQ(fxgl::ProgramCacheSize(), cacheBefore + 1);
    const GLuint program = first.GetProgram();
    first.Release();
    // The name is checked while second still holds it, as the first release may only drop a share.
    EXPECT_TRUE(glIsProgram(program)) << "deleted while still shared";
    EXPECT_TRUE(second.IsReady());
    second.Release();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(fxgl::ProgramCacheSize(), cacheBefore);
}

// Stages hold their programs and targets by value: a move hands the GL names over and leaves the
// source empty, so exactly one holder releases them.
TEST(ShaderProgramGL, MovesHandOverTheNamesAndLeaveTheSourceEmpty) {
    FX_REQUIRE_GL();
    fxgl::ShaderProgram program;
    ASSERT_TRUE(program.Compile(kPassVS, kRedFS));
    const GLuint name = program.GetProgram();
    fxgl::ShaderProgram moved(std::move(program));
    EXPECT_FALSE(program.IsReady());
    EXPECT_EQ(moved.GetProgram(), name);
    fxgl::ShaderProgram assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsReady());
    EXPECT_EQ(assigned.GetProgram(), name);
    // Both emptied holders are released while assigned still owns the program. Had a move left the
    // name behind, one of these calls would give up a share that is not its own.
    program.Release();
    moved.Release();
    EXPECT_TRUE(glIsProgram(name)) << "released by a moved-from holder";
    assigned.Release();
    EXPECT_FALSE(glIsProgram(name));

    fxgl::PingPong pair;
    ASSERT_TRUE(pair.Ensure(8, 4, GL_RGBA8, true));
    // One step before the move, so that the pair carries a state that can be lost: which copy is
    // newest, and a warm-up count one below kWarmFrames.
    pair.Advance();
    const GLuint newest = pair.Newest().Texture();
    fxgl::PingPong movedPair(std::move(pair));
    EXPECT_FALSE(pair.IsValid());
    EXPECT_EQ(pair.Width(), 0);
    ASSERT_TRUE(movedPair.IsValid());
    EXPECT_EQ(movedPair.Newest().Texture(), newest) << "the newest copy stays the newest";
    EXPECT_EQ(movedPair.WarmUpFramesLeft(), fxgl::PingPong::kWarmFrames - 1);
    EXPECT_EQ(movedPair.Width(), 8);
    // The moved-from pair goes first, and the texture must then disappear with the pair that took
    // it over.
    pair.Release();
    movedPair.Release();
    EXPECT_FALSE(glIsTexture(newest));
}

TEST(ShaderProgramGL, ProgramDeletedBehindTheCacheIsNeverHandedOut) {
    FX_REQUIRE_GL();
    fxgl::ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kPassVS, kRedFS));
    // Deletes the program directly in GL, so first and the cache still hold a name that no longer
    // stands for a program.
    glDeleteProgram(first.GetProgram());
    ASSERT_TRUE(second.Compile(kPassVS, kRedFS));
    // A lookup by source alone would return the dead name; second must come back with a live
    // program.
    EXPECT_TRUE(glIsProgram(second.GetProgram()));
    second.Release();
    first.Release();
}

TEST(ShaderProgramGL, CompileErrorIsLoggedAndLeavesNothing) {
    FX_REQUIRE_GL();
    const int cacheBefore = fxgl::ProgramCacheSize();
    const auto objectsBefore = fxtest::CountGLObjects(512);
    fxgl::ShaderProgram broken;
    // Compile errors go to stdout, so the output is captured around the call to check its text.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(broken.Compile(kPassVS, "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = nope; }\n"));
    const std::string log = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start, so this asks whether the log begins with
    // the stage's name.
    EXPECT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
    EXPECT_FALSE(broken.IsReady());
    EXPECT_EQ(fxgl::ProgramCacheSize(), cacheBefore);
    // The vertex source is valid here, so this also covers a vertex shader left over when the
    // fragment stage fails.
    EXPECT_EQ(fxtest::CountGLObjects(512), objectsBefore);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(broken.Compile("#version 410 core\nvoid main() { gl_Position = bad; }\n", kRedFS));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Vertex Shader error: ", 0), 0u);
    // An empty source and a null one are refused like a broken one, without a crash.
    EXPECT_FALSE(broken.Compile("", kRedFS));
    EXPECT_FALSE(broken.Compile(kPassVS, nullptr));
}

TEST(ScreenQuadGL, CoversTheTargetWithUvFromBottomLeft) {
    FX_REQUIRE_GL();
    fxgl::ShaderProgram program;
    ASSERT_TRUE(program.Compile(kPassVS, kRedFS));
    fxgl::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    fxgl::RenderTarget target;
    // Float texels keep uv unrounded, which lets the checks below use kFloatTol instead of an
    // 8-bit step.
    ASSERT_TRUE(target.Create(4, 2, GL_RGBA32F));
    {
        GLint viewport[4];
        // The tests share one context, so the viewport is put back after the draw.
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
        glViewport(0, 0, 4, 2);
        glUseProgram(program.GetProgram());
        program.Set("level", 0.25f);
        quad.Draw();
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    const auto pixels = fxtest::ReadTarget(target);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const auto& p = pixels[static_cast<size_t>(y * 4 + x)];
            EXPECT_FLOAT_EQ(p.r, 0.25f);
            // Fragments are sampled at their centres. For x = 2, y = 1, which is pixel 6, uv is
            // 2.5 / 4 = 0.625 and 1.5 / 2 = 0.75; a quad flipped in y would give 0.25 there.
            EXPECT_NEAR(p.g, (x + 0.5f) / 4.0f, fxtest::kFloatTol);
            EXPECT_NEAR(p.b, (y + 0.5f) / 2.0f, fxtest::kFloatTol);
        }
    }
    target.Release();
    quad.Release();
    program.Release();
}

}  // namespace
