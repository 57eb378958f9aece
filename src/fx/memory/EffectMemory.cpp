/*
 * Gives an effect three stores: a ring of past input pictures, a pre-pass target, and a state pair
 * that is redrawn from its own last result. CompilePrograms builds what the settings enable, the
 * Run methods fill the stores, and BindMain hands them to the main pass. A store is recreated when
 * its wanted size changes, and a failed creation leaves its width at 0, which the binding code
 * takes as missing. The state pass reads the pre-pass target, so RunPre has to come before
 * RunState if both are to belong to the same frame.
 */
#include "fx/memory/EffectMemory.h"

#include "gl/Log.h"
#include "Shaders.h"

namespace fx {

namespace {

const char* const kEchoSamplers[kMaxEchoFrames] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
constexpr int kPreUnit = fxgl::units::kPreTex;
constexpr int kStateUnit = fxgl::units::kStateTex;
constexpr int kFirstEchoUnit = fxgl::units::kEchoTex0;

void RestoreViewport(const MemoryFrame& f) { f.host.RestoreViewport(); }
int ViewportWidth(const MemoryFrame& f) { return f.host.viewport[2]; }
int ViewportHeight(const MemoryFrame& f) { return f.host.viewport[3]; }

std::string SizeText(TargetSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

}  // namespace

bool EffectMemory::CompilePrograms(const std::string& vertexText, const std::string& stateText,
                                   const std::string& preText) {
    if (settings.stateEnabled && !stateProgram.Compile(vertexText.c_str(), stateText.c_str())) {
        return false;
    }
    if (settings.preEnabled && !preProgram.Compile(vertexText.c_str(), preText.c_str())) {
        return false;
    }
    if (settings.echoFrames > 0 && !echoCopyProgram.Compile(kPassVS, kEchoCopyFS)) {
        return false;
    }
    // Without it the samplers of missing facilities fall back to texture 0, as before.
    if (transparent.Create(1, 1, GL_RGBA8)) {
        transparent.Clear();
    }
    return true;
}

void EffectMemory::Clean() {
    stateProgram.Release();
    preProgram.Release();
    echoCopyProgram.Release();
    transparent.Release();
    statePair.Release();
    preTarget.Release();
    for (auto& slot : echoSlots) slot.Release();
    stateWidth = stateHeight = 0;
    preWidth = preHeight = 0;
    echoWidth = echoHeight = 0;
    echoWrite = 0;
    stateLastTime = -1.0;
    echoLastCapture = -1.0;
    // With the flags down, a failure after the next setup is logged again.
    stateFailLogged = preFailLogged = echoFailLogged = false;
}

// The flag belongs to the caller. The Ensure methods lower theirs on success, so a target that
// fails every frame gives one message, and a failure after a recovery gives another.
void EffectMemory::LogOnce(bool& logged, const std::string& message) {
    if (!logged) {
        fxgl::LogMessage(message);
        logged = true;
    }
}

void EffectMemory::SendKitUniforms(fxgl::ShaderProgram& program, const ffglqs::Plugin& kit) {
    const ffgl::FFGLViewportStruct& viewport = kit.GetViewport();
    program.Set("time", kit.GetTime());
    program.Set("deltaTime", kit.GetDeltaTime());
    program.SetInt("frame", kit.GetFrame());
    program.Set("resolution", static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    program.Set("bpm", kit.GetBpm());
    program.Set("phase", kit.GetBarPhase());
    for (unsigned i = 0; i < kit.GetNumParams(); ++i) {
        const auto param = kit.GetParamAt(i);
        // Each parameter goes out under its own name, so a shader reads it by declaring a uniform
        // of that name.
        program.Set(param->GetName().c_str(), param->GetValue());
    }
}

void EffectMemory::BindEmpty(PassScope& pass, fxgl::ShaderProgram& program, int unit, const char* sampler) {
    // A negative location means the program has no active sampler of that name, so the unit is
    // left alone.
    if (program.Location(sampler) >= 0) {
        pass.Texture(unit, sampler, transparent);
    }
}

// All or nothing: the old slots go first, a failure halfway frees those already made, and the size
// is stored at the end. An echoWidth above 0 therefore means that every configured slot exists.
bool EffectMemory::EnsureEchoSlots(TargetSize size) {
    for (auto& slot : echoSlots) slot.Release();
    echoWidth = echoHeight = 0;
    for (int k = 0; k < settings.echoFrames; ++k) {
        if (!echoSlots[static_cast<size_t>(k)].Create(static_cast<unsigned>(size.width),
                                                      static_cast<unsigned>(size.height), GL_RGBA8)) {
            for (auto& slot : echoSlots) slot.Release();
            LogOnce(echoFailLogged, "Echo history: cannot create frames of " + SizeText(size) + "; skipped");
            return false;
        }
    }
    echoWidth = size.width;
    echoHeight = size.height;
    echoFailLogged = false;
    return true;
}

void EffectMemory::RunHistory(const MemoryFrame& f, const fxgl::ScreenQuad& quad) {
    const int frames = settings.echoFrames;
    if (frames <= 0 || !echoCopyProgram.IsReady()) {
        return;
    }
    const TargetSize size = EchoSize(settings, ViewportWidth(f), ViewportHeight(f));
    bool recreated = false;
    // Slot 0 can stand for the whole ring because the slots are created and released together.
    // After a failure the stored size is 0 x 0, which differs from any real size, so creation is
    // tried again on the next frame.
    if (size != TargetSize{echoWidth, echoHeight} || !echoSlots[0].IsValid()) {
        recreated = EnsureEchoSlots(size);
    }
    const double interval = EchoIntervalFor(settings, f.hasDelay, f.delay);
    const EchoDecision d = EchoSchedule(echoLastCapture, f.now, interval, recreated, echoWidth > 0);
    if (!d.capture) {
        return;
    }
    auto capture = [&](int slot) {
        PassScope pass(echoCopyProgram, &echoSlots[static_cast<size_t>(slot)], f.host);
        pass.Texture(fxgl::units::kInputTexture, "inputTexture", f.input);
        pass.Uniform("maxUV", f.maxU, f.maxV);
        pass.Draw(quad);
        // The time stamp belongs to the slot, and BindMain works out the echo's age from it.
        echoCaptureTimes[static_cast<size_t>(slot)] = f.now;
    };
    if (d.reset) {
        // On a reset every slot takes the present picture, so no echo shows texels from before the
        // reset or from a target not yet drawn.
        for (int k = 0; k < frames; ++k) capture(k);
        echoWrite = 0;
    } else {
        capture(echoWrite);
        // The index wraps round the ring: with three frames it goes 0, 1, 2, 0. After the step it
        // points at the slot written longest ago, which the next capture replaces.
        echoWrite = (echoWrite + 1) % frames;
    }
    echoLastCapture = f.now;
    RestoreViewport(f);
}

bool EffectMemory::EnsurePreTarget(TargetSize size) {
    preTarget.Release();
    // If creation fails, the zero size sends BindPre to its empty branch and makes RunPre try
    // again on the next frame.
    preWidth = preHeight = 0;
    // A fixed size asks for exact values per texel; the automatic size holds a smooth picture.
    const GLenum format = settings.preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
    if (!preTarget.Create(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height), format)) {
        LogOnce(preFailLogged, "Pre-pass: cannot create a target of " + SizeText(size) + "; skipped");
        return false;
    }
    preWidth = size.width;
    preHeight = size.height;
    preFailLogged = false;
    return true;
}

void EffectMemory::BindSideInputs(PassScope& pass, fxgl::ShaderProgram& program, const MemoryFrame& f) {
    pass.Texture(fxgl::units::kInputTexture, "inputTexture", f.input);
    pass.Uniform("maxUV", f.maxU, f.maxV);
    pass.Texture(fxgl::units::kMaskField, "maskField", f.maskField);
    pass.Uniform("fieldTexel", f.fieldTexelX, f.fieldTexelY);
    pass.Uniform("beatClock", f.beatClock);
    if (f.motionField != 0) {
        pass.Texture(fxgl::units::kMotionField, "motionField", f.motionField);
    }
    pass.Texture(fxgl::units::kPhysField, "physField", f.physField);
    // Echo frames belong to the main pass only.
    for (int i = 0; i < kMaxEchoFrames; ++i) {
        BindEmpty(pass, program, kFirstEchoUnit + i, kEchoSamplers[i]);
    }
}

void EffectMemory::BindPre(PassScope& pass, fxgl::ShaderProgram& program) {
    // The width is above 0 just while a target exists, so this test also guards the divisions
    // below.
    if (settings.preEnabled && preWidth > 0) {
        pass.Texture(kPreUnit, "preTex", preTarget);
        pass.Uniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
    } else {
        BindEmpty(pass, program, kPreUnit, "preTex");
        pass.Uniform("preTexel", 0.0f, 0.0f);
    }
}

void EffectMemory::RunPre(const MemoryFrame& f, ffglqs::Plugin& kit, const fxgl::ScreenQuad& quad) {
    if (!settings.preEnabled || !preProgram.IsReady()) {
        return;
    }
    const TargetSize size = PreSize(settings, f.renderWidth, f.renderHeight);
    if ((size != TargetSize{preWidth, preHeight} || !preTarget.IsValid()) && !EnsurePreTarget(size)) {
        return;
    }
    {
        PassScope pass(preProgram, &preTarget, f.host);
        SendKitUniforms(preProgram, kit);
        // Replaces the viewport size that SendKitUniforms has just set under the same name, so it
        // has to come after that call. RunState does the same with the host viewport.
        pass.Uniform("resolution", static_cast<float>(f.renderWidth), static_cast<float>(f.renderHeight));
        BindSideInputs(pass, preProgram, f);
        pass.Uniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
        // The pass cannot read its own target, nor a memory that is written after it.
        BindEmpty(pass, preProgram, kPreUnit, "preTex");
        BindEmpty(pass, preProgram, kStateUnit, "stateTex");
        pass.Draw(quad);
    }
    RestoreViewport(f);
}

bool EffectMemory::EnsureStatePair(TargetSize size) {
    statePair.Release();
    stateWidth = stateHeight = 0;
    // The pair is not cleared here. RunState reports the new pair to StateClock and clears it when
    // the clock asks for a reset.
    if (!statePair.Ensure(size.width, size.height, GL_RGBA16F, false)) {
        LogOnce(stateFailLogged, "Memory pass: cannot create a memory of " + SizeText(size) + "; skipped");
        return false;
    }
    stateWidth = size.width;
    stateHeight = size.height;
    stateFailLogged = false;
    return true;
}

void EffectMemory::RunState(const MemoryFrame& f, ffglqs::Plugin& kit, const fxgl::ScreenQuad& quad) {
    if (!settings.stateEnabled) {
        return;
    }
    const TargetSize size = StateSize(settings, ViewportWidth(f), ViewportHeight(f));
    bool recreated = false;
    if (size != TargetSize{stateWidth, stateHeight} || !statePair.IsValid()) {
        recreated = EnsureStatePair(size);
    }
    const MemoryClock clock = StateClock(stateLastTime, f.now, recreated);
    stateStep = clock.step;
    // The time moves on even if the pass is skipped below, so a memory that comes back later does
    // not get the whole gap as one step.
    stateLastTime = f.now;
    if (clock.reset) {
        statePair.Clear();
    }
    if (stateWidth <= 0 || !stateProgram.IsReady()) {
        return;
    }
    const float texelX = 1.0f / static_cast<float>(stateWidth);
    const float texelY = 1.0f / static_cast<float>(stateHeight);
    // Each round reads the newest target and writes the older one, and Advance makes that result
    // the input of the next round. With three iterations stateIter runs 0, 1, 2, and each round
    // gets the full stateDt, not a third of it.
    for (int k = 0; k < settings.stateIterations; ++k) {
        {
            PassScope pass(stateProgram, &statePair.Older(), f.host);
            pass.UniformInt("stateIter", k);
            SendKitUniforms(stateProgram, kit);
            pass.Uniform("resolution", static_cast<float>(ViewportWidth(f)), static_cast<float>(ViewportHeight(f)));
            BindSideInputs(pass, stateProgram, f);
            pass.Texture(kStateUnit, "stateTex", statePair.Newest());
            pass.Uniform("stateTexel", texelX, texelY);
            pass.Uniform("stateDt", stateStep);
            BindPre(pass, stateProgram);
            pass.Draw(quad);
        }
        statePair.Advance();
    }
    RestoreViewport(f);
}

void EffectMemory::BindMain(PassScope& pass, fxgl::ShaderProgram& program, double now) {
    // Missing facilities get empty units and zero sizes, so an effect can tell and never reads the
    // input through a sampler left on unit 0.
    if (settings.stateEnabled && stateWidth > 0) {
        pass.Texture(kStateUnit, "stateTex", statePair.Newest());
        pass.Uniform("stateTexel", 1.0f / static_cast<float>(stateWidth), 1.0f / static_cast<float>(stateHeight));
        pass.Uniform("stateDt", stateStep);
    } else {
        BindEmpty(pass, program, kStateUnit, "stateTex");
        pass.Uniform("stateTexel", 0.0f, 0.0f);
    }
    BindPre(pass, program);
    const int frames = settings.echoFrames;
    if (frames > 0 && echoWidth > 0) {
        float age[kMaxEchoFrames] = {0.0f, 0.0f, 0.0f, 0.0f};
        // All the echo samplers are bound even when fewer frames are kept, and echoCount tells the
        // shader how many there are.
        for (int i = 0; i < kMaxEchoFrames; ++i) {
            const int slot = EchoSlot(echoWrite, i, frames);
            pass.Texture(kFirstEchoUnit + i, kEchoSamplers[i], echoSlots[static_cast<size_t>(slot)]);
            const double a = now - echoCaptureTimes[static_cast<size_t>(slot)];
            // A slot captured at 9.75 has an age of 0.25 when now is 10.0. If host time has moved
            // back behind the capture, the age is held at 0 instead of going negative.
            age[i] = a > 0.0 ? static_cast<float>(a) : 0.0f;
        }
        program.Set("echoAge", age[0], age[1], age[2], age[3]);
        program.SetInt("echoCount", frames);
    } else {
        for (int i = 0; i < kMaxEchoFrames; ++i) {
            BindEmpty(pass, program, kFirstEchoUnit + i, kEchoSamplers[i]);
        }
        program.Set("echoAge", 0.0f, 0.0f, 0.0f, 0.0f);
        program.SetInt("echoCount", 0);
    }
}

}  // namespace fx
