// The tests' window on the framework's frame state, which the product keeps private: test effects
// derive from this instead of FXBase, which names it its friend.
#pragma once

#include "debris/DebrisLayer.h"
#include "fx/FXBase.h"

#include <string>

namespace fxtest {

class FrameworkAccess : public FXBase {
public:
    // Configuration fixed by an effect's constructor, of any effect of the framework.
    static const fx::EffectConfig& Config(const FXBase& fx) { return fx.config; }
    static bool BrandOverlay(const FXBase& fx) { return fx.brandOverlay; }
    static const std::string& PreSource(const FXBase& fx) { return fx.preSource; }
    static const std::string& StateSource(const FXBase& fx) { return fx.stateSource; }

    // The rule on the value "Render_Scale" has now.
    float RenderScale(float width, float height) const {
        return FXBase::RenderScale(GetParam("Render_Scale")->GetValue(), width, height);
    }
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    float FrameDt() const { return timing.frameDt; }
    float BeatClock() const { return FXBase::BeatClock(); }
    bool StabActive() const { return stabStage.stabActive; }
    bool RevealActive() const { return stabStage.revealActive; }
    int StabWidth() const { return stabStage.stabWidth; }
    int StabHeight() const { return stabStage.stabHeight; }
    int StabWarm() const { return stabStage.stabHistory.WarmUpFramesLeft(); }
    int RevealWarm() const { return stabStage.revealHistory.WarmUpFramesLeft(); }
    bool StabReady() const { return stabStage.stabHistory.IsValid(); }
    debris::DebrisLayer& Debris() { return debrisStage.layer; }
    // The layer of any effect of the framework (the benchmark counts its pieces).
    static const debris::DebrisLayer& DebrisOf(const FXBase& fx) { return fx.debrisStage.layer; }

    // The running state of the memory pass, the pre-pass and the echo history (Memory() keeps the
    // tests' reading "fx.Memory().StateWidth()").
    const FrameworkAccess& Memory() const { return *this; }
    int StateWidth() const { return stateStage.stateWidth; }
    int StateHeight() const { return stateStage.stateHeight; }
    float StateStep() const { return stateStage.stateStep; }
    double StateLastTime() const { return stateStage.stateLastTime; }
    // The memory written last, which the main pass reads.
    const fxgl::RenderTarget& StateNewest() const { return stateStage.statePair.Newest(); }
    int PreWidth() const { return preStage.preWidth; }
    int PreHeight() const { return preStage.preHeight; }
    const fxgl::RenderTarget& PreTarget() const { return preStage.preTarget; }
    int EchoWidth() const { return historyStage.echoWidth; }
    int EchoHeight() const { return historyStage.echoHeight; }
    int EchoWrite() const { return historyStage.echoWrite; }
    double EchoLastCapture() const { return historyStage.echoLastCapture; }
};

// The perf log's process-wide decision, forgotten between cases that change the environment.
class PerfLogAccess {
public:
    static void ResetShared() { fx::PerfLog::ResetShared(); }
};

// Stands the debris layer's resources in for a failing driver: other fragment texts (one that does
// not compile stands for a compile failure), and a failing creation of one target (stage pair
// 0..3, the atlas 4, the bins kBinTarget; -1 for none).
class DebrisLayerAccess {
public:
    static void UseSources(debris::DebrisLayer& layer, const char* sim, const char* atlas, const char* draw) {
        layer.simSource = sim;
        layer.atlasSource = atlas;
        layer.drawSource = draw;
        // The programs built at initialisation give way, so the next frame builds from these texts;
        // a failure already remembered stays remembered.
        layer.ReleasePrograms();
    }
    static void FailTarget(debris::DebrisLayer& layer, int index) { layer.failTarget = index; }
    // Keeps the layer on its general draw, as if every shape's own program had failed.
    static void GeneralDrawOnly(debris::DebrisLayer& layer) {
        for (bool& failed : layer.shapeFailed) failed = true;
    }
    // Every program the layer needs for any material, the shapes' own draws aside.
    static bool CommonProgramsReady(const debris::DebrisLayer& layer) {
        return layer.simProgram.IsReady() && layer.atlasProgram.IsReady() && layer.generalDraw.IsReady() &&
               layer.shadowProgram.IsReady() && layer.compositeProgram.IsReady() && layer.enlargeProgram.IsReady();
    }
    static bool AnyShapeProgramReady(const debris::DebrisLayer& layer) {
        for (const fxgl::ShaderProgram& draw : layer.drawPrograms)
            if (draw.IsReady()) return true;
        return false;
    }
};

}  // namespace fxtest
