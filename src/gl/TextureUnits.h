// The one table of texture units for the whole frame. The main pass and the memory passes, whose
// programs share the effect's shader library, find the framework's inputs on fixed units (the
// library's samplers rely on them); the analysis passes bind their few inputs from unit 0 up; the
// debris passes, programs of their own, have their units listed here too. An effect that binds textures of its own on the main program asks
// FreeMainPassUnit instead of guessing. The host-state guard restores exactly kSavedTextureUnits
// units and checks that count against this table when it compiles.
#pragma once

namespace fxgl {

constexpr int kSavedTextureUnits = 16;

namespace units {

// Main pass and framework passes.
constexpr int kInputTexture = 0;
constexpr int kMaskField = 1;
constexpr int kMotionField = 3;
constexpr int kPreTex = 4;
constexpr int kPhysField = 5;
constexpr int kRevealField = 6;
constexpr int kStateTex = 8;
constexpr int kEchoTex0 = 9;  // echoTex0..echoTex3 on consecutive units
constexpr int kEchoTexCount = 4;
constexpr int kInertiaField = 15;

constexpr int kMainPass[] = {kInputTexture, kMaskField,    kMotionField,  kPreTex,       kPhysField,
                             kRevealField,  kStateTex,     kEchoTex0,     kEchoTex0 + 1, kEchoTex0 + 2,
                             kEchoTex0 + 3, kInertiaField};

// Debris passes. Every one reads the effect picture first; the four piece-state textures follow
// on consecutive units from the pass's own first state unit.
constexpr int kDebrisEffect = 0;        // fxTex
constexpr int kDebrisAtlas = 1;         // atlasTex in the draw, prevAtlas in the atlas pass
constexpr int kDebrisSimState = 1;      // s0Tex..s2Tex in the simulation (s3Tex: kDebrisSimState3)
constexpr int kDebrisSimPhys = 4;       // physTex
constexpr int kDebrisSimField = 5;      // fieldTex
constexpr int kDebrisSimMotion = 6;     // motionTex
constexpr int kDebrisSimState3 = 7;     // s3Tex
constexpr int kDebrisAtlasState0 = 2;   // s0Tex in the atlas pass
constexpr int kDebrisAtlasState2 = 3;   // s2Tex in the atlas pass
constexpr int kDebrisDrawState = 2;     // s0Tex..s3Tex in the piece and shadow draws
constexpr int kDebrisLayers = 2;        // frontTex..glowBackShadowTex in the composite, which reads no state
constexpr int kDebrisLayerCount = 4;
constexpr int kDebrisHighest = 7;

constexpr bool UsedByMainPass(int unit) {
    for (int used : kMainPass) {
        if (used == unit) return true;
    }
    return false;
}

constexpr bool MainPassUnitsDistinctAndSaved() {
    for (int a = 0; a < static_cast<int>(sizeof(kMainPass) / sizeof(kMainPass[0])); ++a) {
        if (kMainPass[a] < 0 || kMainPass[a] >= kSavedTextureUnits) return false;
        for (int b = 0; b < a; ++b) {
            if (kMainPass[a] == kMainPass[b]) return false;
        }
    }
    return true;
}
static_assert(MainPassUnitsDistinctAndSaved(), "every main-pass unit distinct and restored for the host");
static_assert(kDebrisHighest < kSavedTextureUnits, "the debris passes' units are restored for the host");
static_assert(kDebrisDrawState + 3 <= kDebrisHighest && kDebrisLayers + kDebrisLayerCount - 1 <= kDebrisHighest &&
                  kDebrisLayers > kDebrisEffect && kDebrisSimState + 2 < kDebrisSimPhys,
              "the piece-state textures and the layers do not overlap a pass's other inputs");

// The n-th unit (from 0) of the main pass that the framework leaves to the effect, or -1.
constexpr int FreeMainPassUnit(int n) {
    for (int unit = 0; unit < kSavedTextureUnits; ++unit) {
        if (!UsedByMainPass(unit) && n-- == 0) return unit;
    }
    return -1;
}

}  // namespace units
}  // namespace fxgl
