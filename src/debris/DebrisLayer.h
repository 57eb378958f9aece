// The debris layer: 96 pieces that break off the moving silhouette, simulated and drawn on the GPU.
// The layer owns its programs, the pooled effect target the main pass draws into while the layer is
// on, the piece state (four double-buffered 96 x 1 float textures), the tile atlas, the material's
// uniform buffer and the float layers each piece is blended into at the render size; the picture
// made from them is enlarged to the host's viewport like the framework's reduced-size main pass.
#pragma once

#include <GL/glew.h>

#include "gl/Pass.h"
#include "gl/PendingProgram.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/SettleGate.h"
#include "gl/ShaderProgram.h"
#include "gl/SharedTarget.h"
#include "gl/UniformBuffer.h"

#include "debris/PieceLayers.h"

#include <string>

namespace debris {

// The complete texts of the piece draw for one material shape (0..kDebrisShapes-1; -1 for the
// program that reads the shape from the material block), its vertex stage, and the other passes.
constexpr int kDebrisShapes = 9;
std::string DebrisDrawSource(int shape);
const std::string& DebrisDrawVertexSource();
const std::string& DebrisShadowSource();
const std::string& DebrisSimSource();
const std::string& DebrisAtlasSource();
// frontGlow false: the composite for layers whose glow in front holds zeros, which it does not read.
const std::string& DebrisCompositeSource(bool frontGlow = true);
const std::string& DebrisEnlargeSource();
// The material block's name in the texts and its binding point.
constexpr const char* kDebrisMaterialBlock = "DebrisMaterialBlock";
constexpr unsigned kDebrisMaterialBinding = 0;

// What the layer takes from the frame pipeline each frame.
struct DebrisFrame {
    GLuint picture = 0;      // the effect's picture at the render size, which the pieces break off
    GLuint physField = 0;    // body velocity (rg, uv/s)
    GLuint maskField = 0;    // crisp mask, small and large blur
    GLuint motionField = 0;  // motion history; 0 when the effect has no motion field
    float dt = 1.0f / 60.0f;
    float amount = 0.0f;     // "Debris"
    float inertia = 1.0f;    // "Inertia"
    float collide = 1.0f;    // "Collide"
    float ground = 1.0f;     // "Ground"
};

// Where the layer's program texts and targets come from: the layer's own, unless another build is
// handed in to stand for a driver that refuses one of them.
class DebrisBuild {
public:
    virtual ~DebrisBuild() = default;
    // Another fragment text for the simulation, the atlas or the general draw; empty for the layer's own.
    virtual std::string SimText() const { return std::string(); }
    virtual std::string AtlasText() const { return std::string(); }
    virtual std::string DrawText() const { return std::string(); }
    // Whether the shapes get draw programs of their own; without, the general draw is the whole draw
    // (as with another draw text, which has no per-shape forms).
    virtual bool OwnShapeDraws() const { return DrawText().empty(); }
    // Whether target `index` may be made: stage pairs 0..kStages-1, the atlas kStages, then
    // kLayersTarget and kPictureTarget.
    virtual bool MayMake(int /*index*/) const { return true; }
};

class DebrisLayer {
public:
    static constexpr int kPieces = 96;
    static constexpr int kStages = 4;
    // One square tile per piece in the atlas; the shaders receive the grid as defines.
    static constexpr int kAtlasColumns = 12;
    static constexpr int kAtlasRows = 8;
    static constexpr int kAtlasTile = 32;
    static constexpr int kAtlasWidth = kAtlasColumns * kAtlasTile;
    static constexpr int kAtlasHeight = kAtlasRows * kAtlasTile;
    static_assert(kAtlasColumns * kAtlasRows == kPieces, "one atlas tile per piece");
    // Index of the piece layers among the layer's targets (after the stage pairs and the atlas), and
    // of the render-size picture that is enlarged when the viewport is bigger.
    static constexpr int kLayersTarget = kStages + 1;
    static constexpr int kPictureTarget = kStages + 2;

    DebrisLayer();
    ~DebrisLayer();
    DebrisLayer(const DebrisLayer&) = delete;
    DebrisLayer& operator=(const DebrisLayer&) = delete;

    // Builds the layer's programs ahead of the first frame that needs them, so that picking a
    // material compiles nothing in its frame (a shape's own draw still waits for a settled
    // material). A failure is logged and leaves the layer off until it is released.
    void BuildAhead() { BuildPrograms(); }
    // Makes everything the layer needs at this render size for this material row; false leaves the
    // frame without the layer.
    bool Prepare(int width, int height, int materialRow);
    // The target the main pass draws into; valid after Prepare returned true.
    const fxgl::RenderTarget& EffectTarget() const;
    // Advances the pieces of the material Prepare was given, captures newborn tiles, blends every
    // live piece into the layers at the render size and puts the final picture into the host's
    // framebuffer at the host viewport (enlarged when the viewport is bigger). The pieces' passes put
    // back the blending they found, and what the host had on the material's uniform-buffer binding
    // is restored afterwards.
    void Run(const DebrisFrame& frame, const fxgl::ScreenQuad& quad, const fxgl::HostBindings& host);
    // Drops every GL object; the piece clock and frame count survive.
    void Release();
    // The build the layer's programs and targets come from; null for the layer's own. Not owned: it
    // must outlive the layer's use of it. The programs built give way (with the context current), so
    // the next frame builds from its texts; a build failure already remembered stays remembered.
    void UseBuild(const DebrisBuild* build);
    // Every program the layer needs for any material, the shapes' own draws aside.
    bool CommonProgramsReady() const;
    // Whether any shape's own draw program is built.
    bool AnyShapeProgramReady() const;

    bool BuildFailed() const { return buildFailed; }
    bool TargetsReady() const;
    int Width() const { return width; }
    int Height() const { return height; }
    int Current() const { return current; }
    unsigned Frames() const { return frames; }
    float Time() const { return time; }
    // The frame time the last Run was given (the blur of a piece's travel).
    float LastDt() const { return lastDt; }
    // Copy `current` is the newest of every pair, the other the one before.
    const fxgl::RenderTarget& State(int stage, int copy) const { return Copy(state[stage & 3], copy); }
    const fxgl::RenderTarget& Atlas(int copy) const { return Copy(atlas, copy); }
    const PieceLayers& Layers() const { return layers; }

private:
    const fxgl::RenderTarget& Copy(const fxgl::PingPong& pair, int copy) const {
        return (copy & 1) == current ? pair.Newest() : pair.Older();
    }
    bool BuildPrograms();
    void ReleasePrograms();
    // Moves the build of this shape's own draw program on by at most one step, never in a frame
    // where the shape has just changed; the general draw stands in until it is ready.
    void AdvanceShapeProgram(int shape);
    fxgl::ShaderProgram& DrawProgram();
    bool CreateTargets();
    void ReleaseTargets();
    // Blends every live piece into the layers, then lays them around the effect picture.
    void DrawPieces(GLuint fxTexture, const fxgl::ScreenQuad& quad, const fxgl::HostBindings& host, float dt,
                    float aspect);

    const DebrisBuild* build;
    fxgl::ShaderProgram simProgram;
    // The draw that takes the shape from the material block, built with the layer's other programs,
    // and one per shape with the shape's branch alone, built once a material has stayed chosen.
    // Both draw the same picture.
    fxgl::ShaderProgram generalDraw;
    fxgl::ShaderProgram drawPrograms[kDebrisShapes];
    fxgl::PendingProgram pendingDraw;
    int pendingShape = -1;
    bool shapeFailed[kDebrisShapes] = {};
    // Frames only: the layer has no clock of its own, and a drag across materials changes the
    // shape every frame.
    fxgl::SettleGate shapeSettle{0.0, 8};
    fxgl::ShaderProgram shadowProgram;
    fxgl::ShaderProgram atlasProgram;
    fxgl::ShaderProgram compositeProgram;
    fxgl::ShaderProgram compositeWithoutFrontGlow;
    fxgl::ShaderProgram enlargeProgram;
    bool buildFailed = false;
    bool targetFailureLogged = false;

    fxgl::SharedTargetSlot effect = nullptr;
    // Every pair advances in the same frame, so one index names the current copy of all five.
    fxgl::PingPong state[kStages];
    fxgl::PingPong atlas;
    fxgl::UniformBuffer material;
    int materialRowUploaded = -1;
    PieceLayers layers;
    // The render-size picture, when the host's viewport is bigger. Not pooled: a pooled target of the
    // same size would be the effect target itself.
    fxgl::RenderTarget picture;
    // A vertex array without attributes: the piece quads are made from the vertex and instance ids.
    GLuint pieceVertexArray = 0;
    int current = 0;
    int row = 0;  // the material row Prepare was given
    int width = 0;
    int height = 0;
    float time = 0.0f;
    float lastDt = 0.0f;
    unsigned frames = 0;
};

}  // namespace debris
