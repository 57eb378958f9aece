// Programs built without holding up a frame: in steps (one per poll) where the driver compiles
// inside its calls, all at once where it compiles in the background. Either way the program handed
// over draws what the synchronously compiled one draws, a failure is logged and leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CompileControl.h"
#include "GLTestSupport.h"
#include "gl/PendingProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "Shaders.h"

namespace {

using fxtest::CompileCallCounter;
using fxtest::PendingProgramAccess;

// Each case's own text (the level is in it), so that no other test's cached program answers.
std::string LevelFS(float level) {
    return "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(" +
           std::to_string(level) + ", uv, 1.0); }\n";
}

// Red of a 1 x 1 float target after one draw with the program.
float DrawnLevel(const fxgl::ShaderProgram& program) {
    fxgl::RenderTarget target;
    fxgl::ScreenQuad quad;
    if (!target.Create(1, 1, GL_RGBA32F) || !quad.Initialise()) return -1.0f;
    glBindFramebuffer(GL_FRAMEBUFFER, target.Framebuffer());
    glViewport(0, 0, 1, 1);
    glUseProgram(program.GetProgram());
    quad.Draw();
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const float red = fxtest::ReadTarget(target)[0].r;
    quad.Release();
    target.Release();
    return red;
}

struct BuildCase {
    const char* name;
    bool background;
    // Compile and link calls made by Start, then by each poll until it answers true.
    int startCompiles, startLinks;
    std::vector<std::pair<int, int>> polls;
};

TEST(PendingProgramGL, BuildsInStepsOrAtOnceAndDrawsWhatACompiledProgramDraws) {
    FX_REQUIRE_GL();
    const BuildCase cases[] = {
        // Where the driver compiles inside its calls, each poll does one step of the frame's cost.
        {"in steps", false, 0, 0, {{2, 0}, {0, 1}}},
        // In the background everything is issued at once; a poll only asks (llvmpipe: done).
        {"in the background", true, 2, 1, {{0, 0}}},
    };
    float level = 0.25f;
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        level += 0.125f;
        const std::string text = LevelFS(level);
        PendingProgramAccess mode(c.background);
        fxgl::PendingProgram pending;
        CompileCallCounter calls;
        ASSERT_TRUE(pending.Start(kPassVS, text.c_str()));
        EXPECT_EQ(calls.Compiles(), c.startCompiles);
        EXPECT_EQ(calls.Links(), c.startLinks);
        for (size_t i = 0; i < c.polls.size(); ++i) {
            calls.Reset();
            EXPECT_EQ(pending.Poll(), i + 1 == c.polls.size()) << "poll " << i;
            EXPECT_EQ(calls.Compiles(), c.polls[i].first) << "poll " << i;
            EXPECT_EQ(calls.Links(), c.polls[i].second) << "poll " << i;
        }
        fxgl::ShaderProgram program;
        ASSERT_TRUE(pending.Finish(&program));
        EXPECT_FALSE(pending.Started());
        EXPECT_EQ(DrawnLevel(program), level);

        // The same texts again come from the cache: nothing compiled, done at the first poll.
        calls.Reset();
        fxgl::PendingProgram again;
        ASSERT_TRUE(again.Start(kPassVS, text.c_str()));
        EXPECT_TRUE(again.Poll());
        fxgl::ShaderProgram shared;
        ASSERT_TRUE(again.Finish(&shared));
        EXPECT_EQ(shared.GetProgram(), program.GetProgram());
        EXPECT_EQ(calls.Compiles() + calls.Links(), 0);
        shared.Release();
        program.Release();
    }
}

// A stated mode holds for the current context until it is stated again; going back to what was
// seen gives the driver's own answer (llvmpipe finishes inside its calls: in steps).
TEST(PendingProgramGL, AStatedModeHoldsUntilStatedAgain) {
    FX_REQUIRE_GL();
    const bool seen = fxgl::PendingProgram::CompilesInBackground();
    EXPECT_EQ(fxgl::PendingProgram::StateCompileMode(fxgl::CompileMode::kInBackground), fxgl::CompileMode::kAsSeen);
    EXPECT_TRUE(fxgl::PendingProgram::CompilesInBackground());
    EXPECT_EQ(fxgl::PendingProgram::StateCompileMode(fxgl::CompileMode::kInSteps), fxgl::CompileMode::kInBackground);
    EXPECT_FALSE(fxgl::PendingProgram::CompilesInBackground());
    EXPECT_EQ(fxgl::PendingProgram::StateCompileMode(fxgl::CompileMode::kAsSeen), fxgl::CompileMode::kInSteps);
    EXPECT_EQ(fxgl::PendingProgram::CompilesInBackground(), seen);
    {
        PendingProgramAccess mode(!seen);
        EXPECT_EQ(fxgl::PendingProgram::CompilesInBackground(), !seen);
    }
    EXPECT_EQ(fxgl::PendingProgram::CompilesInBackground(), seen) << "the harness puts the mode back";
}

TEST(PendingProgramGL, AFailureIsLoggedOnceAndADroppedBuildLeavesNothing) {
    FX_REQUIRE_GL();
    const int cacheBefore = fxgl::ProgramCacheSize();
    const auto objectsBefore = fxtest::CountGLObjects(512);
    const char* broken = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = nope; }\n";
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "in steps");
        PendingProgramAccess mode(background);
        fxgl::PendingProgram pending;
        fxgl::ShaderProgram program;
        // The driver's log is written by Finish, not by the polls before it.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(pending.Start(kPassVS, broken));
        while (!pending.Poll()) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(pending.Finish(&program));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
        EXPECT_EQ(log.find("Fragment Shader error: ", 1), std::string::npos) << log;
        EXPECT_FALSE(program.IsReady());
        EXPECT_FALSE(pending.Started());

        // Dropped after each step: whatever the driver had made is deleted.
        for (int polls = 0; polls < 3; ++polls) {
            ASSERT_TRUE(pending.Start(kPassVS, LevelFS(0.0625f * static_cast<float>(polls + 1)).c_str()));
            for (int i = 0; i < polls; ++i) pending.Poll();
            pending.Release();
            EXPECT_FALSE(pending.Started());
            EXPECT_EQ(fxtest::CountGLObjects(512), objectsBefore) << "dropped after " << polls << " polls";
        }
        EXPECT_FALSE(pending.Start(kPassVS, ""));
        EXPECT_FALSE(pending.Start(nullptr, kPassVS));
    }
    EXPECT_EQ(fxgl::ProgramCacheSize(), cacheBefore);
    EXPECT_EQ(fxtest::CountGLObjects(512), objectsBefore);
}

}  // namespace
