// The framework's texture units. The main pass and the memory passes, whose programs share the
// effect's shader library, find the framework's inputs on fixed units (the library's samplers rely
// on them); the analysis passes bind their few inputs from unit 0 up. An effect that binds textures
// of its own on the main program asks FreeMainPassUnit instead of guessing.
#pragma once

#include "gl/TextureUnits.h"

namespace fx {
namespace units {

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

constexpr bool UsedByMainPass(int unit) {
    for (int used : kMainPass) {
        if (used == unit) return true;
    }
    return false;
}

constexpr bool MainPassUnitsDistinctAndSaved() {
    for (int a = 0; a < static_cast<int>(sizeof(kMainPass) / sizeof(kMainPass[0])); ++a) {
        if (kMainPass[a] < 0 || kMainPass[a] >= fxgl::kSavedTextureUnits) return false;
        for (int b = 0; b < a; ++b) {
            if (kMainPass[a] == kMainPass[b]) return false;
        }
    }
    return true;
}
static_assert(MainPassUnitsDistinctAndSaved(), "every main-pass unit distinct and restored for the host");

// The n-th unit (from 0) of the main pass that the framework leaves to the effect, or -1.
constexpr int FreeMainPassUnit(int n) {
    for (int unit = 0; unit < fxgl::kSavedTextureUnits; ++unit) {
        if (!UsedByMainPass(unit) && n-- == 0) return unit;
    }
    return -1;
}

}  // namespace units
}  // namespace fx
