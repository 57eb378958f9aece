/*
 * Runs the effect's memory function on a pair of targets, each iteration reading the newest copy
 * and writing the older one. Run settles the size first, then the clock, clears the pair if the
 * clock asks for it, and iterates; the result stays in the pair for the next frame. BindMain gives
 * the main pass the newest copy with its texel size and step. The PreStage is held by reference,
 * so it has to outlive this stage and run earlier in the frame.
 */
#include "fx/memory/StateStage.h"

#include "fx/memory/MemoryBindings.h"
#include "fx/TextureUnits.h"

namespace fx {

namespace {
constexpr int kStateUnit = fx::units::kStateTex;
}  // namespace

bool StateStage::Init(const StageSetup& setup) {
    enabled = setup.config.memory.stateEnabled;
    return !enabled || stateProgram.Compile(setup.vertexText.c_str(), setup.stateText.c_str());
}

void StateStage::Release() {
    stateProgram.Release();
    statePair.Release();
    stateWidth = stateHeight = 0;
    stateLastTime = -1.0;
    stateNotice.Reset();
}

bool StateStage::EnsurePair(TargetSize size) {
    statePair.Release();
    // Zeroed before the attempt: after a failure Run and BindMain both take the zero width as no
    // memory.
    stateWidth = stateHeight = 0;
    if (!stateNotice.Note(statePair.Ensure(size.width, size.height, GL_RGBA16F, false), size)) {
        return false;
    }
    stateWidth = size.width;
    stateHeight = size.height;
    return true;
}

void StateStage::Run(FrameContext& frame) {
    const MemorySettings& settings = frame.settings.config.memory;
    const int viewportWidth = frame.settings.viewportWidth;
    const int viewportHeight = frame.settings.viewportHeight;
    const TargetSize size = StateSize(settings, viewportWidth, viewportHeight);
    bool recreated = false;
    if (size != TargetSize{stateWidth, stateHeight} || !statePair.IsValid()) {
        // New targets have no valid content, so a re-creation makes StateClock ask for a reset and
        // the pair is cleared before it is first read.
        recreated = EnsurePair(size);
    }
    // The memory's clock runs even while its program is missing, so it resumes with a sane step.
    const MemoryClock clock = StateClock(stateLastTime, frame.now, recreated);
    stateStep = clock.step;
    stateLastTime = frame.now;
    if (clock.reset) {
        statePair.Clear();
    }
    if (stateWidth <= 0 || !stateProgram.IsReady()) {
        return;
    }
    const float texelX = 1.0f / static_cast<float>(stateWidth);
    const float texelY = 1.0f / static_cast<float>(stateHeight);
    for (int k = 0; k < settings.stateIterations; ++k) {
        {
            PassScope pass(stateProgram, &statePair.Older(), frame.host);
            pass.UniformInt("stateIter", k);
            SendEffectUniforms(stateProgram, frame.effect);
            pass.Uniform("resolution", static_cast<float>(viewportWidth), static_cast<float>(viewportHeight));
            BindSideInputs(pass, stateProgram, frame);
            pass.Texture(kStateUnit, "stateTex", statePair.Newest());
            pass.Uniform("stateTexel", texelX, texelY);
            // Every iteration gets the whole step: with 4 iterations at 1/60 s, the effect sees
            // stateDt = 1/60 four times, not a quarter of it.
            pass.Uniform("stateDt", stateStep);
            pre.Bind(pass, stateProgram, frame.emptyTexture);
            pass.Draw(frame.quad);
        }
        // Swaps the roles once the pass has ended, so the next iteration, the next frame and
        // BindMain read what was just written.
        statePair.Advance();
    }
    frame.host.RestoreViewport();
}

void StateStage::BindMain(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty) const {
    // A missing memory gets an empty unit and a zero size, so an effect can tell and never reads
    // the input through a sampler left on unit 0.
    if (enabled && stateWidth > 0) {
        pass.Texture(kStateUnit, "stateTex", statePair.Newest());
        pass.Uniform("stateTexel", 1.0f / static_cast<float>(stateWidth), 1.0f / static_cast<float>(stateHeight));
        pass.Uniform("stateDt", stateStep);
    } else {
        BindEmpty(pass, program, kStateUnit, "stateTex", empty);
        pass.Uniform("stateTexel", 0.0f, 0.0f);
    }
}

}  // namespace fx
