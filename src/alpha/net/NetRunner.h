// One model's passes on the GPU: its stored tensors, its programs (built a step at a time, or all at
// once where the driver compiles in the background), and the frame's draws in plan order.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "alpha/net/NetPlan.h"
#include "alpha/net/PersonNet.h"
#include "gl/LayeredTarget.h"
#include "gl/Pass.h"
#include "gl/PendingProgram.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace alpha::net {

class NetRunner {
public:
    NetRunner() = default;
    ~NetRunner();
    NetRunner(const NetRunner&) = delete;
    NetRunner& operator=(const NetRunner&) = delete;

    // Plans the model and creates its stored tensors (context current; no program is built here).
    // False with a reason when the graph or the context does not allow it; nothing is left then.
    bool Create(const NetModel& model, std::string* error);
    bool IsCreated() const { return created; }
    // One step of building the programs (see PendingProgram); true once all are ready.
    bool Prepare();
    bool IsReady() const { return created && nextProgram >= programCount && warming < 0 && failed.empty(); }
    // Draws every pass; returns the output texture (0 when not ready). Leaves framebuffers, viewport,
    // program, active unit, texture and sampler bindings of the units it used as the host had them.
    GLuint Run(GLuint picture, float maxU, float maxV, const Region& region);
    void Release();
    // For measurements: one program's draw alone, the host's bindings put back after it.
    void RunProgram(int program, GLuint picture, float maxU, float maxV, const Region& region);

    const NetPlan& Plan() const { return plan; }
    // The texture holding a storage of the plan: an array for maps and block sums, 2D otherwise.
    GLuint StorageTexture(int storage) const;
    int ProgramCount() const { return programCount; }
    int ProgramsReady() const { return nextProgram; }
    // A program that did not build (its driver log went to the log); empty while none failed.
    const std::string& Failure() const { return failed; }

private:
    void Draw(int program, GLuint picture, float maxU, float maxV, const Region& region);
    void Adopt(int program);
    bool CreatePairFramebuffers();
    // Puts back what the draws changed: framebuffers, viewport, program, the units' textures and samplers.
    void Restore(const fxgl::HostBindings& host) const;

    NetPlan plan;
    bool created = false;
    bool background = false;
    bool startedAll = false;
    int programCount = 0;
    int nextProgram = 0;
    int warming = -1;  // a program linked in the last step, whose first draw is the next step
    int unitsUsed = 0;
    std::string failed;
    std::vector<int> targetOf;  // per storage: index into arrays, or into rows for gates and the output
    std::vector<fxgl::LayeredTarget> arrays;
    std::vector<fxgl::RenderTarget> rows;
    std::vector<GLuint> weightTextures;  // per program: its weights (ProgramSpec::weights), or 0
    // Per program: a framebuffer of its output's layers and then its follower's (PlanPass::follower), or 0.
    std::vector<GLuint> pairFramebuffers;
    std::unique_ptr<fxgl::PendingProgram[]> pending;
    std::unique_ptr<fxgl::ShaderProgram[]> programs;
    std::vector<bool> done;
    fxgl::ScreenQuad quad;
    GLuint sampler = 0;
    GLuint warmPicture = 0;
};

}  // namespace alpha::net
