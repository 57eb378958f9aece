// The tests' window on the framework's frame state, which the product keeps private: test effects
// derive from this instead of FXBase, which names it its friend.
#pragma once

#include "debris/DebrisLayer.h"
#include "fx/FXBase.h"

namespace fxtest {

class FrameworkAccess : public FXBase {
public:
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    float FrameDt() const { return clock.frameDt; }
    float BeatClock() const { return FXBase::BeatClock(); }
    bool StabActive() const { return stabActive; }
    bool RevealActive() const { return revealActive; }
    int StabWidth() const { return stabWidth; }
    int StabHeight() const { return stabHeight; }
    int StabWarm() const { return stabHistory.WarmUpFramesLeft(); }
    int RevealWarm() const { return revealHistory.WarmUpFramesLeft(); }
    bool StabReady() const { return stabHistory.IsValid(); }
    // Memory pass, pre-pass and echo history, with their settings.
    const fx::EffectMemory& Memory() const { return memory; }
};

// Stands the debris layer's resources in for a failing driver: other fragment texts (one that does
// not compile stands for a compile failure), and a failing creation of one target (stage pair
// 0..3, the atlas 4, the bins kBinTarget; -1 for none).
class DebrisLayerAccess {
public:
    static void UseSources(fx::DebrisLayer& layer, const char* sim, const char* atlas, const char* draw) {
        layer.simSource = sim;
        layer.atlasSource = atlas;
        layer.drawSource = draw;
    }
    static void FailTarget(fx::DebrisLayer& layer, int index) { layer.failTarget = index; }
};

}  // namespace fxtest
