/*
 * Keeps a ring of past input pictures and offers them to the main pass with their ages. Run makes
 * the slots when the size changes, asks EchoSchedule whether a capture is due, and copies the
 * input into the slot at echoWrite. BindMain then binds the slots and works out each age from its
 * capture time. An echoWidth above 0 means that the whole ring exists; when it is 0, BindMain
 * binds the empty texture instead.
 */
#include "fx/memory/HistoryStage.h"

#include <string>

#include "fx/TextureUnits.h"
#include "Shaders.h"

namespace fx {

namespace {

const char* const kEchoSamplers[kMaxEchoFrames] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
constexpr int kFirstEchoUnit = fx::units::kEchoTex0;
static_assert(fx::units::kEchoTexCount == kMaxEchoFrames, "one unit per echo slot");

}  // namespace

bool HistoryStage::Init(const StageSetup& setup) {
    echoFrames = setup.config.memory.echoFrames;
    // With no echo frames nothing is compiled, and Run stops at its readiness check.
    return echoFrames <= 0 || echoCopyProgram.Compile(kPassVS, kEchoCopyFS);
}

void HistoryStage::Release() {
    echoCopyProgram.Release();
    for (auto& slot : echoSlots) slot.Release();
    echoWidth = echoHeight = 0;
    echoWrite = 0;
    echoLastCapture = -1.0;
    echoNotice.Reset();
}

bool HistoryStage::EnsureSlots(TargetSize size, int frames) {
    for (auto& slot : echoSlots) slot.Release();
    // The size stays 0 until every slot is made, so after a failure the comparison in Run differs
    // again and the next frame retries.
    echoWidth = echoHeight = 0;
    bool made = true;
    for (int k = 0; k < frames && made; ++k) {
        made = echoSlots[static_cast<size_t>(k)].Create(static_cast<unsigned>(size.width),
                                                        static_cast<unsigned>(size.height), GL_RGBA8);
    }
    if (!echoNotice.Note(made, size)) {
        // Drops the slots made before the failing one, so a partial ring is never kept.
        for (auto& slot : echoSlots) slot.Release();
        return false;
    }
    echoWidth = size.width;
    echoHeight = size.height;
    return true;
}

void HistoryStage::Run(FrameContext& frame) {
    const MemorySettings& settings = frame.settings.config.memory;
    const int frames = settings.echoFrames;
    if (!echoCopyProgram.IsReady()) {
        return;
    }
    const TargetSize size = EchoSize(settings, frame.settings.viewportWidth, frame.settings.viewportHeight);
    bool recreated = false;
    if (size != TargetSize{echoWidth, echoHeight} || !echoSlots[0].IsValid()) {
        recreated = EnsureSlots(size, frames);
    }
    const double interval = EchoIntervalFor(settings, frame.settings.hasDelay, frame.settings.delay);
    // New slots hold no pictures yet, so the schedule is told about the recreation and whether a
    // ring exists at all.
    const EchoDecision d = EchoSchedule(echoLastCapture, frame.now, interval, recreated, echoWidth > 0);
    if (!d.capture) {
        return;
    }
    auto capture = [&](int slot) {
        PassScope pass(echoCopyProgram, &echoSlots[static_cast<size_t>(slot)], frame.host);
        pass.Texture(fx::units::kInputTexture, "inputTexture", frame.input);
        pass.Uniform("maxUV", frame.maxU, frame.maxV);
        pass.Draw(frame.quad);
        echoCaptureTimes[static_cast<size_t>(slot)] = frame.now;
    };
    if (d.reset) {
        // A reset fills every slot with the current picture, so no echo shows undefined or
        // outdated contents.
        for (int k = 0; k < frames; ++k) capture(k);
        echoWrite = 0;
    } else {
        capture(echoWrite);
        // echoWrite names the slot to overwrite next. With 3 frames the captures after a reset go
        // to 0, 1, 2 and then 0 again.
        echoWrite = (echoWrite + 1) % frames;
    }
    echoLastCapture = frame.now;
    frame.host.RestoreViewport();
}

void HistoryStage::BindNone(PassScope& pass, const fxgl::ShaderProgram& program, GLuint empty) {
    for (int i = 0; i < kMaxEchoFrames; ++i) {
        // A sampler the program does not use has location -1 and takes no texture unit.
        if (program.Location(kEchoSamplers[i]) >= 0) {
            pass.Texture(kFirstEchoUnit + i, kEchoSamplers[i], empty);
        }
    }
}

void HistoryStage::BindMain(PassScope& pass, fxgl::ShaderProgram& program, const FrameContext& frame) const {
    if (echoFrames > 0 && echoWidth > 0) {
        float age[kMaxEchoFrames] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < kMaxEchoFrames; ++i) {
            // All the samplers are bound even when echoFrames is smaller; echoCount tells the
            // shader how many frames there are.
            const int slot = EchoSlot(echoWrite, i, echoFrames);
            pass.Texture(kFirstEchoUnit + i, kEchoSamplers[i], echoSlots[static_cast<size_t>(slot)]);
            const double a = frame.now - echoCaptureTimes[static_cast<size_t>(slot)];
            // If the host's time jumps back, a capture can lie in the future; its age is then 0
            // rather than negative.
            age[i] = a > 0.0 ? static_cast<float>(a) : 0.0f;
        }
        program.Set("echoAge", age[0], age[1], age[2], age[3]);
        program.SetInt("echoCount", echoFrames);
    } else {
        BindNone(pass, program, frame.emptyTexture);
        program.Set("echoAge", 0.0f, 0.0f, 0.0f, 0.0f);
        program.SetInt("echoCount", 0);
    }
}

}  // namespace fx
