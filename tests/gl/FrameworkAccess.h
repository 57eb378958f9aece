// The tests' window on the framework's frame state, which FXBase keeps to itself and its subclasses:
// test effects derive from this instead of FXBase. For an effect of another class (the Dotweaver, a
// sample), a member is named through this class, which C++ allows a subclass for its base's
// protected members, and read on that effect.
#pragma once

#include "debris/DebrisLayer.h"
#include "fx/FXBase.h"

#include <string>

namespace fxtest {

class FrameworkAccess : public FXBase {
public:
    // Configuration fixed by an effect's constructor, of any effect of the framework.
    static const fx::EffectConfig& Config(const FXBase& fx) { return fx.*(&FrameworkAccess::config); }
    static bool BrandOverlay(const FXBase& fx) { return fx.*(&FrameworkAccess::brandOverlay); }
    static const std::string& PreSource(const FXBase& fx) { return fx.*(&FrameworkAccess::preSource); }
    static const std::string& StateSource(const FXBase& fx) { return fx.*(&FrameworkAccess::stateSource); }

    // The rule on the value "Render_Scale" has now.
    float RenderScale(float width, float height) const {
        return FXBase::RenderScale(GetParam("Render_Scale")->GetValue(), width, height);
    }
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    float FrameDt() const { return timing.frameDt; }
    float BeatClock() const { return FXBase::BeatClock(); }
    bool StabActive() const { return stabStage.StabActive(); }
    bool RevealActive() const { return stabStage.RevealActive(); }
    int StabWidth() const { return stabStage.StabWidth(); }
    int StabHeight() const { return stabStage.StabHeight(); }
    int StabWarm() const { return stabStage.StabWarmUpFramesLeft(); }
    int RevealWarm() const { return stabStage.RevealWarmUpFramesLeft(); }
    bool StabReady() const { return stabStage.StabReady(); }
    debris::DebrisLayer& Debris() { return debrisStage.Layer(); }
    // The layer of any effect of the framework (the benchmark counts its pieces).
    static const debris::DebrisLayer& DebrisOf(const FXBase& fx) { return (fx.*(&FrameworkAccess::debrisStage)).Layer(); }

    // The running state of the memory pass, the pre-pass and the echo history (Memory() keeps the
    // tests' reading "fx.Memory().StateWidth()").
    const FrameworkAccess& Memory() const { return *this; }
    int StateWidth() const { return stateStage.Width(); }
    int StateHeight() const { return stateStage.Height(); }
    float StateStep() const { return stateStage.Step(); }
    double StateLastTime() const { return stateStage.LastTime(); }
    // The memory written last, which the main pass reads.
    const fxgl::RenderTarget& StateNewest() const { return stateStage.Newest(); }
    int PreWidth() const { return preStage.Width(); }
    int PreHeight() const { return preStage.Height(); }
    const fxgl::RenderTarget& PreTarget() const { return preStage.Target(); }
    int EchoWidth() const { return historyStage.Width(); }
    int EchoHeight() const { return historyStage.Height(); }
    int EchoWrite() const { return historyStage.NextWrite(); }
    double EchoLastCapture() const { return historyStage.LastCapture(); }
};

// Stands in for a driver that refuses what a test names: other fragment texts (one that does not
// compile stands for a compile failure), the creation of one target (stage pair 0..3, the atlas 4,
// kLayersTarget, kPictureTarget; -1 for none), or every shape's own draw program. Texts take effect
// when the layer is handed the build again (debris::DebrisLayer::UseBuild); the rest at once.
class DebrisStandIn : public debris::DebrisBuild {
public:
    const char* sim = nullptr;
    const char* atlas = nullptr;
    const char* draw = nullptr;
    int failTarget = -1;
    bool generalDrawOnly = false;

    std::string SimText() const override { return sim ? sim : ""; }
    std::string AtlasText() const override { return atlas ? atlas : ""; }
    std::string DrawText() const override { return draw ? draw : ""; }
    bool OwnShapeDraws() const override { return !draw && !generalDrawOnly; }
    bool MayMake(int index) const override { return index != failTarget; }
};

}  // namespace fxtest
