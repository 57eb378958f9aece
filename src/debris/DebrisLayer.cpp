#include "debris/DebrisLayer.h"

#include <algorithm>
#include <cmath>

#include "debris/DebrisPresets.h"
#include "debris/DebrisUnits.h"
#include "DebrisShaders.h"
#include "gl/Log.h"

namespace debris {

namespace {

const char* const kVersionLine = "#version 410 core\n";

const DebrisBuild& OwnBuild() {
    static const DebrisBuild own;
    return own;
}

// The build's text, or the layer's own when it gives none.
std::string TextOr(std::string text, const std::string& own) { return text.empty() ? own : text; }

int ShapeOfRow(int materialRow) {
    const int row = std::clamp(materialRow, 0, kDebrisMaterialCount - 1);
    return std::clamp(static_cast<int>(kDebrisMaterials[row].mShape), 0, kDebrisShapes - 1);
}

// How every piece lands in the layers: in front and behind, each piece "over" the ones before it;
// the glows add up; the floor shadow (alpha of the last layer) is the deepest of all pieces'.
constexpr fxgl::BlendEquation kOver{GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA};
constexpr fxgl::BlendMode kPieceBlend{
    PieceLayers::kLayers,
    {kOver, kOver, {GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ONE, GL_ONE},
     {GL_FUNC_ADD, GL_MAX, GL_ONE, GL_ONE, GL_ONE, GL_ONE}}};
static_assert(PieceLayers::kLayers <= fxgl::BlendMode::kMaxBuffers, "a blend equation per layer");

static_assert(PieceLayers::kLayers == units::kDebrisLayerCount, "one unit per layer in the unit table");

// std140 packs the record's 23 four-byte fields without padding; the buffer is rounded up to a
// whole vec4, the size a driver may give the block.
static_assert(sizeof(DebrisMaterial) == 23 * 4, "the material block's layout");
constexpr std::size_t kMaterialBufferBytes = (sizeof(DebrisMaterial) + 15) / 16 * 16;

// The atlas grid, written once in DebrisLayer, for the passes that cut and read the tiles.
std::string AtlasGridDefines() {
    return "#define DEBRIS_ATLAS_COLUMNS " + std::to_string(DebrisLayer::kAtlasColumns) +
           "\n#define DEBRIS_ATLAS_ROWS " + std::to_string(DebrisLayer::kAtlasRows) + "\n";
}

}  // namespace

std::string DebrisDrawSource(int shape) {
    std::string text = kVersionLine + AtlasGridDefines();
    if (shape >= 0) text += "#define DEBRIS_SHAPE " + std::to_string(std::min(shape, kDebrisShapes - 1)) + "\n";
    return text + kDebrisPiece + kDebrisDrawFS;
}

const std::string& DebrisDrawVertexSource() {
    static const std::string text = std::string(kVersionLine) + kDebrisPiece + kDebrisDrawVS;
    return text;
}

const std::string& DebrisShadowSource() {
    static const std::string text = std::string(kVersionLine) + kDebrisPiece + kDebrisShadowFS;
    return text;
}

const std::string& DebrisSimSource() {
    static const std::string text = std::string(kVersionLine) + kDebrisPiece + kDebrisSimFS;
    return text;
}

const std::string& DebrisAtlasSource() {
    static const std::string text = kVersionLine + AtlasGridDefines() + kDebrisAtlasFS;
    return text;
}

const std::string& DebrisCompositeSource(bool frontGlow) {
    static const std::string text = std::string(kVersionLine) + kDebrisCompositeFS;
    static const std::string withoutFrontGlow =
        std::string(kVersionLine) + "#define DEBRIS_NO_FRONT_GLOW\n" + kDebrisCompositeFS;
    return frontGlow ? text : withoutFrontGlow;
}

const std::string& DebrisEnlargeSource() {
    static const std::string text = std::string(kVersionLine) + kDebrisEnlargeFS;
    return text;
}

DebrisLayer::~DebrisLayer() { Release(); }

const fxgl::RenderTarget& DebrisLayer::EffectTarget() const {
    static const fxgl::RenderTarget kNone;
    return effect ? effect->target : kNone;
}

bool DebrisLayer::BuildPrograms() {
    if (simProgram.IsReady() && generalDraw.IsReady() && shadowProgram.IsReady() && atlasProgram.IsReady() &&
        compositeProgram.IsReady() && compositeWithoutFrontGlow.IsReady() && enlargeProgram.IsReady()) {
        return true;
    }
    if (buildFailed) {
        return false;
    }
    const bool built =
        (simProgram.IsReady() || simProgram.Compile(kPassVS, TextOr(build->SimText(), DebrisSimSource()).c_str())) &&
        (atlasProgram.IsReady() ||
         atlasProgram.Compile(kPassVS, TextOr(build->AtlasText(), DebrisAtlasSource()).c_str())) &&
        (compositeProgram.IsReady() || compositeProgram.Compile(kPassVS, DebrisCompositeSource().c_str())) &&
        (compositeWithoutFrontGlow.IsReady() ||
         compositeWithoutFrontGlow.Compile(kPassVS, DebrisCompositeSource(false).c_str())) &&
        (enlargeProgram.IsReady() || enlargeProgram.Compile(kPassVS, DebrisEnlargeSource().c_str())) &&
        (shadowProgram.IsReady() ||
         shadowProgram.Compile(DebrisDrawVertexSource().c_str(), DebrisShadowSource().c_str())) &&
        (generalDraw.IsReady() ||
         generalDraw.Compile(DebrisDrawVertexSource().c_str(),
                             TextOr(build->DrawText(), DebrisDrawSource(-1)).c_str()));
    if (!built) {
        ReleasePrograms();
        // Not retried until the GL resources are released: a text that failed once fails again.
        buildFailed = true;
        fxgl::LogMessage("Debris layer off: its programs did not build");
        return false;
    }
    // The programs may come from the shared cache; pointing their blocks again changes nothing.
    fxgl::BindUniformBlock(simProgram.GetProgram(), kDebrisMaterialBlock, kDebrisMaterialBinding);
    fxgl::BindUniformBlock(generalDraw.GetProgram(), kDebrisMaterialBlock, kDebrisMaterialBinding);
    fxgl::BindUniformBlock(shadowProgram.GetProgram(), kDebrisMaterialBlock, kDebrisMaterialBinding);
    return true;
}

void DebrisLayer::AdvanceShapeProgram(int shape) {
    const bool settled = shapeSettle.Observe(static_cast<std::uint32_t>(shape), 0.0);
    if (!build->OwnShapeDraws() || drawPrograms[shape].IsReady() || shapeFailed[shape]) {
        return;
    }
    if (pendingShape != shape) {
        pendingDraw.Release();
        pendingShape = -1;
        if (!settled && !fxgl::PendingProgram::CompilesInBackground()) {
            return;
        }
        if (pendingDraw.Start(DebrisDrawVertexSource().c_str(), DebrisDrawSource(shape).c_str())) {
            pendingShape = shape;
        }
        return;
    }
    if (!pendingDraw.Poll()) {
        return;
    }
    pendingShape = -1;
    if (pendingDraw.Finish(&drawPrograms[shape])) {
        fxgl::BindUniformBlock(drawPrograms[shape].GetProgram(), kDebrisMaterialBlock, kDebrisMaterialBinding);
    } else {
        // Logged once with the driver's text by Finish; the general draw keeps drawing this shape.
        shapeFailed[shape] = true;
    }
}

DebrisLayer::DebrisLayer() : build(&OwnBuild()) {}

void DebrisLayer::UseBuild(const DebrisBuild* other) {
    build = other ? other : &OwnBuild();
    ReleasePrograms();
}

bool DebrisLayer::CommonProgramsReady() const {
    return simProgram.IsReady() && atlasProgram.IsReady() && generalDraw.IsReady() && shadowProgram.IsReady() &&
           compositeProgram.IsReady() && enlargeProgram.IsReady();
}

bool DebrisLayer::AnyShapeProgramReady() const {
    for (const fxgl::ShaderProgram& draw : drawPrograms) {
        if (draw.IsReady()) return true;
    }
    return false;
}

fxgl::ShaderProgram& DebrisLayer::DrawProgram() {
    fxgl::ShaderProgram& own = drawPrograms[ShapeOfRow(row)];
    return own.IsReady() ? own : generalDraw;
}

void DebrisLayer::ReleasePrograms() {
    simProgram.Release();
    shadowProgram.Release();
    atlasProgram.Release();
    compositeProgram.Release();
    compositeWithoutFrontGlow.Release();
    enlargeProgram.Release();
    generalDraw.Release();
    for (fxgl::ShaderProgram& draw : drawPrograms) draw.Release();
    pendingDraw.Release();
    pendingShape = -1;
}

bool DebrisLayer::CreateTargets() {
    // All five pairs and the material buffer, or none: a partial set is released at once, so no
    // frame ever reads a missing copy. Creation is tried again on the next frame that wants the
    // layer, like any stage target. Every slot starts dead, every tile transparent black.
    bool made = true;
    for (int stage = 0; stage < kStages && made; ++stage) {
        made = build->MayMake(stage) && state[stage].Ensure(kPieces, 1, GL_RGBA32F, true);
    }
    made = made && build->MayMake(kStages) && atlas.Ensure(kAtlasWidth, kAtlasHeight, GL_RGBA8, true);
    made = made && (material.IsValid() || material.Create(kMaterialBufferBytes));
    if (made && pieceVertexArray == 0) {
        glGenVertexArrays(1, &pieceVertexArray);
        made = pieceVertexArray != 0;
    }
    if (!made) {
        ReleaseTargets();
        if (!targetFailureLogged) {
            fxgl::LogMessage("Debris layer off: its state or atlas targets could not be created");
            targetFailureLogged = true;
        }
        return false;
    }
    targetFailureLogged = false;
    return true;
}

void DebrisLayer::ReleaseTargets() {
    for (auto& pair : state) pair.Release();
    atlas.Release();
    material.Release();
    materialRowUploaded = -1;
    if (pieceVertexArray != 0) {
        glDeleteVertexArrays(1, &pieceVertexArray);
        pieceVertexArray = 0;
    }
}

bool DebrisLayer::TargetsReady() const {
    for (const auto& pair : state)
        if (!pair.IsValid()) return false;
    return atlas.IsValid() && material.IsValid() && pieceVertexArray != 0;
}

bool DebrisLayer::Prepare(int renderWidth, int renderHeight, int materialRow) {
    if (renderWidth <= 0 || renderHeight <= 0) {
        return false;
    }
    row = std::clamp(materialRow, 0, kDebrisMaterialCount - 1);
    if (!BuildPrograms()) {
        return false;
    }
    AdvanceShapeProgram(ShapeOfRow(row));
    // Only the render-size targets follow the render size; the pieces keep flying across size changes.
    if (!fxgl::AcquireSharedTarget(effect, renderWidth, renderHeight)) {
        return false;
    }
    if (!TargetsReady() && !CreateTargets()) {
        return false;
    }
    width = renderWidth;
    height = renderHeight;
    return true;
}

void DebrisLayer::Run(const DebrisFrame& in, const fxgl::ScreenQuad& quad, const fxgl::HostBindings& host) {
    // The material, and with it the draw program, are the ones Prepare was given this frame.
    fxgl::ShaderProgram& drawProgram = DrawProgram();
    if (!in.picture || !effect || !TargetsReady() || !simProgram.IsReady() || !atlasProgram.IsReady() ||
        !drawProgram.IsReady() || !shadowProgram.IsReady() || !compositeProgram.IsReady() ||
        !compositeWithoutFrontGlow.IsReady() || !enlargeProgram.IsReady()) {
        return;
    }
    if (materialRowUploaded != row) {
        material.Update(&kDebrisMaterials[row], sizeof(DebrisMaterial));
        materialRowUploaded = row;
    }
    const float aspect = height < 1 ? 1.7778f : static_cast<float>(width) / static_cast<float>(height);
    ++frames;
    time = std::fmod(time + in.dt, 4096.0f);
    lastDt = in.dt;
    const float seed = static_cast<float>(frames % 9973u) * 0.61803f + 1.0f;
    const GLuint fxTexture = in.picture;

    fxgl::ScopedUniformBinding materialBinding(kDebrisMaterialBinding, material);
    for (int stage = 0; stage < kStages; ++stage) {
        fxgl::PassScope pass(simProgram, &state[stage].Older(), host);
        pass.Texture(units::kDebrisEffect, "fxTex", fxTexture);
        pass.Texture(units::kDebrisSimState, "s0Tex", state[0].Newest());
        pass.Texture(units::kDebrisSimState + 1, "s1Tex", state[1].Newest());
        pass.Texture(units::kDebrisSimState + 2, "s2Tex", state[2].Newest());
        pass.Texture(units::kDebrisSimPhys, "physTex", in.physField);
        pass.Texture(units::kDebrisSimField, "fieldTex", in.maskField);
        pass.Texture(units::kDebrisSimMotion, "motionTex", in.motionField ? in.motionField : in.maskField);
        pass.Texture(units::kDebrisSimState3, "s3Tex", state[3].Newest());
        pass.Uniform("useMotion", in.motionField ? 1.0f : 0.0f);
        pass.Uniform("dt", in.dt);
        pass.Uniform("amount", in.amount);
        pass.Uniform("inertia", in.inertia);
        pass.Uniform("seed", seed);
        pass.Uniform("stage", static_cast<float>(stage));
        pass.Uniform("aspect", aspect);
        pass.Uniform("collide", in.collide);
        pass.Uniform("ground", in.ground);
        pass.Draw(quad);
    }
    {
        // Reads the stage-0 and stage-2 copies just written: tiles are cut at the birth point.
        fxgl::PassScope pass(atlasProgram, &atlas.Older(), host);
        pass.Texture(units::kDebrisEffect, "fxTex", fxTexture);
        pass.Texture(units::kDebrisAtlas, "prevAtlas", atlas.Newest());
        pass.Texture(units::kDebrisAtlasState0, "s0Tex", state[0].Older());
        pass.Texture(units::kDebrisAtlasState2, "s2Tex", state[2].Older());
        pass.Uniform("aspect", aspect);
        pass.Draw(quad);
    }
    for (auto& pair : state) pair.Advance();
    atlas.Advance();
    current ^= 1;

    DrawPieces(fxTexture, quad, host, in.dt, aspect);
}

void DebrisLayer::DrawPieces(GLuint fxTexture, const fxgl::ScreenQuad& quad, const fxgl::HostBindings& host,
                             float dt, float aspect) {
    fxgl::ShaderProgram& drawProgram = DrawProgram();
    // At the render size the picture goes straight to the host; a bigger viewport gets it enlarged.
    const bool direct = host.viewport[2] == width && host.viewport[3] == height;
    bool drawn = build->MayMake(kLayersTarget) && layers.Ensure(width, height);
    if (drawn && !direct && !(picture.IsValid() && static_cast<int>(picture.Width()) == width &&
                              static_cast<int>(picture.Height()) == height)) {
        picture.Release();
        drawn = build->MayMake(kPictureTarget) &&
                picture.Create(static_cast<unsigned>(width), static_cast<unsigned>(height), GL_RGBA8);
    }
    if (!drawn) {
        // Without its layers the frame still shows the effect picture, only without pieces.
        host.RestoreViewport();
        fxgl::PassScope pass(enlargeProgram, nullptr, host);
        pass.Texture(units::kDebrisEffect, "src", fxTexture);
        pass.Draw(quad);
        return;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, layers.Framebuffer());
    glViewport(0, 0, width, height);
    layers.Clear();
    {
        // Instances draw in order, and blending follows the order of primitives: piece i lands over
        // pieces 0..i-1 exactly as the layer defines its layering. A piece draws into the front
        // layers or into the ones behind, never both, and its zeros in the others leave them as they
        // are; so the pieces in front and those behind are drawn apart, each into its own layers,
        // every layer still taking its pieces in index order. Glows only where the material has any.
        // Of the shadows the deepest counts, whatever the order.
        const bool glows = DebrisMaterialGlows(kDebrisMaterials[row]);
        const unsigned front = 1u | (glows ? 4u : 0u);
        const unsigned behind = 2u | (glows ? 8u : 0u);
        struct Draw {
            int part;
            int side;
            unsigned layers;
        };
        const Draw draws[] = {{0, 1, front}, {0, 2, behind}, {1, 0, 8u}};
        glBindVertexArray(pieceVertexArray);
        for (const Draw& draw : draws) {
            layers.Select(draw.layers);
            fxgl::PassScope pass(draw.part == 0 ? drawProgram : shadowProgram, nullptr, host);
            pass.Blend(kPieceBlend);
            pass.Texture(units::kDebrisEffect, "fxTex", fxTexture);
            pass.Texture(units::kDebrisAtlas, "atlasTex", atlas.Newest());
            static const char* const kSamplers[kStages] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
            for (int stage = 0; stage < kStages; ++stage) {
                pass.Texture(units::kDebrisDrawState + stage, kSamplers[stage], state[stage].Newest());
            }
            pass.Uniform("aspect", aspect);
            pass.Uniform("lastDt", dt);
            pass.Uniform("ptime", time);
            pass.Uniform("layerSize", static_cast<float>(width), static_cast<float>(height));
            pass.UniformInt("part", draw.part);
            pass.UniformInt("side", draw.side);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kPieces);
        }
        glBindVertexArray(0);
    }
    host.RestoreFramebuffers();
    {
        if (direct) host.RestoreViewport();
        // A material that glows nowhere leaves the glow in front at zeros: one float layer less to
        // read at every pixel.
        constexpr int kFrontGlow = 2;
        const bool frontGlow = layers.MayHoldPieces(kFrontGlow);
        fxgl::PassScope pass(frontGlow ? compositeProgram : compositeWithoutFrontGlow, direct ? nullptr : &picture,
                             host);
        pass.Texture(units::kDebrisEffect, "fxTex", fxTexture);
        static const char* const kLayerSamplers[PieceLayers::kLayers] = {"frontTex", "backTex", "glowFrontTex",
                                                                          "glowBackShadowTex"};
        for (int k = 0; k < PieceLayers::kLayers; ++k) {
            if (k != kFrontGlow || frontGlow) {
                pass.Texture(units::kDebrisLayers + k, kLayerSamplers[k], layers.Texture(k));
            }
        }
        pass.Uniform("viewOrigin", direct ? static_cast<float>(host.viewport[0]) : 0.0f,
                     direct ? static_cast<float>(host.viewport[1]) : 0.0f);
        pass.Draw(quad);
    }
    if (!direct) {
        host.RestoreViewport();
        fxgl::PassScope pass(enlargeProgram, nullptr, host);
        pass.Texture(units::kDebrisEffect, "src", picture);
        pass.Draw(quad);
    }
}

void DebrisLayer::Release() {
    ReleasePrograms();
    fxgl::ReleaseSharedTarget(effect);
    ReleaseTargets();
    layers.Release();
    picture.Release();
    width = height = 0;
    buildFailed = false;
    for (bool& failed : shapeFailed) failed = false;
    targetFailureLogged = false;
}

}  // namespace debris
