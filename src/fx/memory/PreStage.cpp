/*
 * Draws the effect's pre-pass into one target and offers the picture to later passes. Run sizes
 * the target, draws and restores the viewport; Bind then puts the target, or the empty texture, on
 * a later program. The two share preWidth and preHeight, where zero means there is no usable
 * target. Run has to come before Bind for the later pass to see this frame's picture.
 */
#include "fx/memory/PreStage.h"

#include "fx/memory/MemoryBindings.h"
#include "fx/TextureUnits.h"

namespace fx {

namespace {
constexpr int kPreUnit = fx::units::kPreTex;
constexpr int kStateUnit = fx::units::kStateTex;
}  // namespace

bool PreStage::Init(const StageSetup& setup) {
    enabled = setup.config.memory.preEnabled;
    fixedSize = setup.config.memory.preFixedWidth > 0;
    // A disabled pre-pass counts as success; its program stays uncompiled and Run returns at once.
    return !enabled || preProgram.Compile(setup.vertexText.c_str(), setup.preText.c_str());
}

void PreStage::Release() {
    preProgram.Release();
    preTarget.Release();
    preWidth = preHeight = 0;
    preNotice.Reset();
}

bool PreStage::EnsureTarget(TargetSize size) {
    // The size is zeroed along with the old target, so a failed creation leaves 0 x 0, which
    // differs from the wanted size and makes the next Run try again.
    preTarget.Release();
    preWidth = preHeight = 0;
    // A fixed size asks for exact values per texel; the automatic size holds a smooth picture.
    const GLenum format = fixedSize ? GL_RGBA32F : GL_RGBA16F;
    if (!preNotice.Note(
            preTarget.Create(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), format), size)) {
        return false;
    }
    preWidth = size.width;
    preHeight = size.height;
    return true;
}

void PreStage::Run(FrameContext& frame) {
    if (!preProgram.IsReady()) {
        return;
    }
    const int renderWidth = frame.settings.renderWidth;
    const int renderHeight = frame.settings.renderHeight;
    const TargetSize size = PreSize(frame.settings.config.memory, renderWidth, renderHeight);
    if ((size != TargetSize{preWidth, preHeight} || !preTarget.IsValid()) && !EnsureTarget(size)) {
        return;
    }
    {
        PassScope pass(preProgram, &preTarget, frame.host);
        SendEffectUniforms(preProgram, frame.effect);
        // Replaces the viewport size that SendEffectUniforms has just sent, so it must stay after
        // that call.
        pass.Uniform("resolution", static_cast<float>(renderWidth), static_cast<float>(renderHeight));
        BindSideInputs(pass, preProgram, frame);
        pass.Uniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
        // The pass cannot read its own target, nor a memory that is written after it.
        BindEmpty(pass, preProgram, kPreUnit, "preTex", frame.emptyTexture);
        BindEmpty(pass, preProgram, kStateUnit, "stateTex", frame.emptyTexture);
        pass.Draw(frame.quad);
    }
    frame.host.RestoreViewport();
}

void PreStage::Bind(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty) const {
    if (enabled && preWidth > 0) {
        pass.Texture(kPreUnit, "preTex", preTarget);
        pass.Uniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
    } else {
        BindEmpty(pass, program, kPreUnit, "preTex", empty);
        pass.Uniform("preTexel", 0.0f, 0.0f);
    }
}

}  // namespace fx
