#include "debris/DebrisLayer.h"

#include <algorithm>
#include <cmath>

#include "debris/DebrisPresets.h"
#include "DebrisShaders.h"
#include "gl/Log.h"

namespace fx {

namespace {

namespace units = fxgl::units;

// Turns blending off for the layer's passes, which replace every texel of their targets, and puts
// back whatever the host had.
class BlendOff {
public:
    BlendOff() : wasOn(glIsEnabled(GL_BLEND) == GL_TRUE) {
        if (wasOn) glDisable(GL_BLEND);
    }
    ~BlendOff() {
        if (wasOn) glEnable(GL_BLEND);
    }
    BlendOff(const BlendOff&) = delete;
    BlendOff& operator=(const BlendOff&) = delete;

private:
    bool wasOn;
};

const char* const kVersionLine = "#version 410 core\n";

int ShapeOfRow(int materialRow) {
    const int row = std::clamp(materialRow, 0, kDebrisMaterialCount - 1);
    return std::clamp(static_cast<int>(kDebrisMaterials[row].mShape), 0, kDebrisShapes - 1);
}

// The inputs of the piece snippet (debris_piece.glsl) that the binning and the final draw share: the
// four state textures from firstUnit on, and the uniforms of a piece's reach.
void BindPieceInputs(fxgl::PassScope& pass, int firstUnit, const fxgl::PingPong (&state)[DebrisLayer::kStages],
                     const DebrisMaterial& m, float dt, float aspect) {
    static const char* const kSamplers[DebrisLayer::kStages] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
    for (int stage = 0; stage < DebrisLayer::kStages; ++stage) {
        pass.Texture(firstUnit + stage, kSamplers[stage], state[stage].Newest());
    }
    pass.Uniform("lastDt", dt);
    pass.Uniform("aspect", aspect);
    pass.Uniform("mStretch", m.mStretch);
    pass.Uniform("mExpand", m.mExpand);
    pass.Uniform("mFlutA", m.mFlutA);
}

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

const std::string& DebrisAtlasSource() {
    static const std::string text = kVersionLine + AtlasGridDefines() + kDebrisAtlasFS;
    return text;
}

const std::string& DebrisBinSource() {
    static const std::string text = std::string(kVersionLine) + kDebrisPiece + kDebrisBinFS;
    return text;
}

DebrisLayer::~DebrisLayer() { Release(); }

bool DebrisLayer::TargetsReady() const {
    for (const auto& pair : state)
        if (!pair.IsValid()) return false;
    return atlas.IsValid();
}

const fxgl::RenderTarget& DebrisLayer::EffectTarget() const {
    static const fxgl::RenderTarget kNone;
    return effect ? effect->target : kNone;
}

bool DebrisLayer::BuildPrograms(int drawShape) {
    fxgl::ShaderProgram& draw = drawPrograms[drawShape];
    if (simProgram.IsReady() && draw.IsReady() && atlasProgram.IsReady() && binProgram.IsReady()) {
        return true;
    }
    if (buildFailed) {
        return false;
    }
    const bool built =
        (simProgram.IsReady() || simProgram.Compile(kPassVS, simSource ? simSource : kDebrisSimFS)) &&
        (atlasProgram.IsReady() || atlasProgram.Compile(kPassVS, atlasSource ? atlasSource : DebrisAtlasSource().c_str())) &&
        (binProgram.IsReady() || binProgram.Compile(kPassVS, DebrisBinSource().c_str())) &&
        (draw.IsReady() || draw.Compile(kPassVS, drawSource ? drawSource : DebrisDrawSource(drawShape).c_str()));
    if (!built) {
        ReleasePrograms();
        // Not retried until the GL resources are released: a text that failed once fails again.
        buildFailed = true;
        fxgl::LogMessage("Debris layer off: its programs did not build");
        return false;
    }
    return true;
}

void DebrisLayer::ReleasePrograms() {
    simProgram.Release();
    atlasProgram.Release();
    binProgram.Release();
    for (fxgl::ShaderProgram& draw : drawPrograms) draw.Release();
}

bool DebrisLayer::CreateTargets() {
    // All five pairs or none: a partial set is released at once, so no frame ever reads a missing
    // copy. Creation is tried again on the next frame that wants the layer, like any stage target.
    // Every slot starts dead, every tile transparent black.
    bool made = true;
    for (int stage = 0; stage < kStages && made; ++stage) {
        made = failTarget != stage && state[stage].Ensure(kPieces, 1, GL_RGBA32F, true);
    }
    made = made && failTarget != kStages && atlas.Ensure(kAtlasWidth, kAtlasHeight, GL_RGBA8, true);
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
}

bool DebrisLayer::EnsureBins(int viewportWidth, int viewportHeight) {
    const int across = std::max(1, (viewportWidth + kBinTile - 1) / kBinTile);
    const int down = std::max(1, (viewportHeight + kBinTile - 1) / kBinTile);
    if (bins.IsValid() && static_cast<int>(bins.Width()) == across && static_cast<int>(bins.Height()) == down) {
        return true;
    }
    bins.Release();
    // Tried again on the next frame; until then the draw simply visits every piece.
    return failTarget != kBinTarget &&
           bins.Create(static_cast<unsigned>(across), static_cast<unsigned>(down), GL_RGBA32F);
}

bool DebrisLayer::Prepare(int renderWidth, int renderHeight, int materialRow) {
    if (renderWidth <= 0 || renderHeight <= 0) {
        return false;
    }
    row = std::clamp(materialRow, 0, kDebrisMaterialCount - 1);
    if (!BuildPrograms(ShapeOfRow(row))) {
        return false;
    }
    // Only this target follows the render size; the pieces keep flying across size changes.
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
    fxgl::ShaderProgram& drawProgram = drawPrograms[ShapeOfRow(row)];
    if (!effect || !TargetsReady() || !simProgram.IsReady() || !atlasProgram.IsReady() || !drawProgram.IsReady() ||
        !binProgram.IsReady()) {
        return;
    }
    const DebrisMaterial& m = kDebrisMaterials[row];
    const float aspect = height < 1 ? 1.7778f : static_cast<float>(width) / static_cast<float>(height);
    ++frames;
    time = std::fmod(time + in.dt, 4096.0f);
    const float seed = static_cast<float>(frames % 9973u) * 0.61803f + 1.0f;
    const GLuint fxTexture = effect->target.Texture();

    BlendOff blendOff;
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
        pass.Uniform("mG", m.mG);
        pass.Uniform("mTau", m.mTau);
        pass.Uniform("mInherit", m.mInherit);
        pass.Uniform("mPop", m.mPop);
        pass.Uniform("mSpin", m.mSpin);
        pass.Uniform("mLife", m.mLife);
        pass.Uniform("mSizeMin", m.mSizeMin);
        pass.Uniform("mSizeMax", m.mSizeMax);
        pass.Uniform("mSpawn", m.mSpawn);
        pass.Uniform("mDrip", m.mDrip);
        pass.Uniform("mTurb", m.mTurb);
        pass.Uniform("mSizeBy", m.mSizeBy);
        pass.Uniform("mRest", m.mRest);
        pass.Uniform("mFric", m.mFric);
        pass.Uniform("mCollide", in.collide * m.mCollide);
        pass.Uniform("mFloor", in.ground);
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

    // Bins over the host's viewport, where the draw lands; two pixels of margin absorb rounding.
    const int viewportWidth = host.viewport[2];
    const int viewportHeight = host.viewport[3];
    const bool binned = EnsureBins(viewportWidth, viewportHeight);
    if (binned) {
        fxgl::PassScope pass(binProgram, &bins, host);
        BindPieceInputs(pass, units::kDebrisBinState, state, m, in.dt, aspect);
        pass.Uniform("binGrid", static_cast<float>(bins.Width()), static_cast<float>(bins.Height()));
        pass.Uniform("binMargin", 2.0f / static_cast<float>(std::max(viewportWidth, 1)),
                     2.0f / static_cast<float>(std::max(viewportHeight, 1)));
        pass.Draw(quad);
    }

    host.RestoreViewport();
    fxgl::PassScope pass(drawProgram, nullptr, host);
    pass.Texture(units::kDebrisEffect, "fxTex", fxTexture);
    pass.Texture(units::kDebrisAtlas, "atlasTex", atlas.Newest());
    BindPieceInputs(pass, units::kDebrisDrawState, state, m, in.dt, aspect);
    pass.Texture(units::kDebrisDrawBins, "binTex", binned ? bins.Texture() : 0);
    pass.Uniform("useBins", binned ? 1.0f : 0.0f);
    pass.Uniform("binGrid", static_cast<float>(std::max(1u, bins.Width())), static_cast<float>(std::max(1u, bins.Height())));
    pass.Uniform("ptime", time);
    pass.Uniform("mLife", m.mLife);
    pass.Uniform("mTwinkle", m.mTwinkle);
    pass.Uniform("mAdditive", m.mAdditive);
    pass.Uniform("mQuant", m.mQuant);
    pass.Uniform("mFlutW", m.mFlutW);
    pass.UniformInt("mShape", m.mShape);
    pass.Draw(quad);
}

void DebrisLayer::Release() {
    ReleasePrograms();
    fxgl::ReleaseSharedTarget(effect);
    ReleaseTargets();
    bins.Release();
    width = height = 0;
    buildFailed = false;
    targetFailureLogged = false;
}

}  // namespace fx
