// The debris passes' texture units, programs of their own. Every one reads the effect picture
// first; the four piece-state textures follow on consecutive units from the pass's own first
// state unit.
#pragma once

#include "gl/TextureUnits.h"

namespace debris {
namespace units {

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

static_assert(kDebrisHighest < fxgl::kSavedTextureUnits, "the debris passes' units are restored for the host");
static_assert(kDebrisDrawState + 3 <= kDebrisHighest && kDebrisLayers + kDebrisLayerCount - 1 <= kDebrisHighest &&
                  kDebrisLayers > kDebrisEffect && kDebrisSimState + 2 < kDebrisSimPhys,
              "the piece-state textures and the layers do not overlap a pass's other inputs");

}  // namespace units
}  // namespace debris
