// The debris materials: 23 numbers per preset that shape how pieces move and how they are drawn,
// and the rule that turns the Material option into a preset row.
#pragma once

#include <cstdint>

namespace debris {

// Field order is the order the shaders receive them; every field is 4 bytes.
struct DebrisMaterial {
    float mG;         // gravity, uv/s^2; 0 <= mG < 0.5 drifts, below 0 rises
    float mTau;       // air-drag time constant of a middle-sized piece, seconds
    float mInherit;   // share of the body's velocity taken at birth
    float mPop;       // outward push at birth, and the kick in depth
    float mSpin;      // spin at birth, radians/s
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency
    float mStretch;   // stretch along the travel per unit of speed
    float mExpand;    // growth over the life
    float mTwinkle;   // twinkle depth of lights and sparks
    float mAdditive;  // share of the cloud colour that glows
    float mLife;      // base lifetime, seconds
    float mSizeMin;   // half-extent range, frame heights
    float mSizeMax;
    float mSpawn;     // emission rate factor
    float mDrip;      // above 0: slow undersides shed drips
    float mQuant;     // above 0.5: pieces snap to a grid of their own size
    float mTurb;      // turbulence strength
    std::int32_t mShape;  // 0 chunk, 1 cut polygon, 2 leaf, 3 droplet, 4 cloud, 5 light, 6 spark, 7 grain, 8+ pixel
    float mSizeBy;    // -1..1: violent moves push the size to mSizeMax (+) or mSizeMin (-)
    float mRest;      // restitution
    float mFric;      // friction
    float mCollide;   // collision strength; 0 turns collisions off
};

constexpr int kDebrisMaterialCount = 10;

// Whether the material's pieces write the glow layers (debris_draw.frag.glsl): lights, sparks and
// a cloud with a glowing share. The others leave those layers at zeros.
constexpr bool DebrisMaterialGlows(const DebrisMaterial& m) {
    return m.mShape == 5 || m.mShape == 6 || (m.mShape == 4 && m.mAdditive > 0.0f);
}

// Rows 0..9, named in kDebrisMaterialNames.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];
// The preset names the Material option shows after "None" and "Auto", in row order.
inline constexpr const char* kDebrisMaterialNames[kDebrisMaterialCount] = {
    "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};

// Material option index 0 is "None", 1 "Auto", 2.. the rows in order.
constexpr int kMaterialNone = 0;
constexpr int kMaterialAuto = 1;

// Nearest whole option index, halves away from zero; NaN counts as "None".
int DebrisMaterialIndex(float optionValue);

// Row for an option value: "Auto" gives autoMaterial, any index past the last gives the last row.
// Meaningless for "None", which the caller checks with DebrisWanted.
int DebrisMaterialRow(float optionValue, int autoMaterial);

// The layer is wanted when a material is chosen and the amount is above 0.001.
bool DebrisWanted(float optionValue, float amount);

}  // namespace debris
