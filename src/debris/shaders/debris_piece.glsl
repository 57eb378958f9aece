// What every debris pass reads of a piece and of the material: the piece state (four 96 x 1 float
// textures, one texel per piece) unpacked by pieceState and packed again by pieceStage, so the
// simulation and the draw agree on the layout; where a piece sits on screen and how far its drawing
// reaches (pieceAt); and the material row in one uniform block. The layer puts the version line
// (and, for the draw, the atlas grid and the material's shape) in front.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;

// DebrisMaterial as the C++ record lays it out: 23 four-byte fields in order, which std140 packs
// without padding.
layout(std140) uniform DebrisMaterialBlock {
    float mG;
    float mTau;
    float mInherit;
    float mPop;
    float mSpin;
    float mFlutA;
    float mFlutW;
    float mStretch;
    float mExpand;
    float mTwinkle;
    float mAdditive;
    float mLife;
    float mSizeMin;
    float mSizeMax;
    float mSpawn;
    float mDrip;
    float mQuant;
    float mTurb;
    int mShape;
    float mSizeBy;
    float mRest;
    float mFric;
    float mCollide;
};

struct PieceState {
    vec2 pos;         // uv
    vec2 vel;         // uv/s
    float life;       // 1 at birth, 0 dead
    float grav;
    float angle;
    float spin;
    float size;       // half-extent, frame heights
    float seed;       // the piece's own phase
    float spawned;    // 1 in the frame of birth
    float lifeScale;  // 0 in a never-used slot
    float z;          // depth, towards the camera below 0
    float vz;
    float tilt;
    float tiltSpeed;
};

PieceState pieceState(int i)
{
    ivec2 texel = ivec2(i, 0);
    vec4 S0 = texelFetch(s0Tex, texel, 0);
    vec4 S1 = texelFetch(s1Tex, texel, 0);
    vec4 S2 = texelFetch(s2Tex, texel, 0);
    vec4 S3 = texelFetch(s3Tex, texel, 0);
    return PieceState(S0.xy, S0.zw, S1.r, S1.g, S1.b, S1.a, S2.r, S2.g, S2.b, S2.a, S3.r, S3.g, S3.b, S3.a);
}

// The texel of state texture `stage` (0..3) for this piece.
vec4 pieceStage(PieceState s, int stage)
{
    if (stage == 0) {
        return vec4(s.pos, s.vel);
    }
    if (stage == 1) {
        return vec4(s.life, s.grav, s.angle, s.spin);
    }
    if (stage == 2) {
        return vec4(s.size, s.seed, s.spawned, s.lifeScale);
    }
    return vec4(s.z, s.vz, s.tilt, s.tiltSpeed);
}

const float DCAM = 2.0;

// A floor shadow's darkness below this is left out: under a thirtieth of an 8-bit step, it cannot
// show, and its tail would otherwise stretch each shadow's quad about four times as wide.
const float kShadowCut = 1.0 / 8192.0;

struct Piece {
    PieceState s;
    float persp;
    vec2 cp;   // centre on screen, P units
    vec2 vP;   // velocity on screen
    float spd;
    float sz0;
    float ext;  // beyond this distance from cp the piece draws nothing (its floor shadow aside)
};

Piece pieceAt(int i, float asp, vec2 C)
{
    Piece p;
    p.s = pieceState(i);
    // Nearer is bigger.
    p.persp = DCAM / max(DCAM + p.s.z, 0.35);
    p.cp = C + (vec2(p.s.pos.x * asp, p.s.pos.y) - C) * p.persp;
    p.vP = vec2(p.s.vel.x * asp, p.s.vel.y) * p.persp;
    p.spd = length(p.vP);
    p.sz0 = p.s.size * p.persp;
    p.ext = p.sz0 * (1.0 + mStretch * p.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + p.spd * lastDt * 1.5;
    return p;
}
