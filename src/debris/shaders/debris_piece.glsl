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

uniform float ptime;  // the layer's own clock, seconds

// The key light of the pieces' shading.
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);
const float PI = 3.14159;
const float TWO_PI = 6.28318;

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// A digital pixel blinks out, re-decided 15 times a second.
bool pieceBlinksOut(int i)
{
    return mShape == 8 && h21(vec2(float(i), floor(ptime * 15.0))) < 0.18;
}

// What every fragment of a piece's body would work out alike: worked out once per piece by the
// vertex stage (debris_draw.vert.glsl) and read by the fragments (debris_draw.frag.glsl), the same
// expressions in the same order, so the picture stays what it was. Sines and cosines are the
// costly part of a fragment on every rasteriser.
struct PiecePose {
    float endB;     // how far the end-of-life melt has gone, 0 to 1
    float sz;       // the drawn size: grown over the life, swollen by the melt
    float blurLen;  // the travel blur of one frame of shutter, in sizes
    vec2 flutter;   // how far the flutter moves the drawn centre, P units
    float ca;       // cosine and sine of the drawn angle
    float sa;
    float ct;       // cosine of the drawn tilt
    vec3 n;         // the face's normal
    float dif;      // its diffuse light
    // What a shape works out per piece: the polygon's sides and the cosine of half their angle, the
    // cloud's two rolling lobes (xy, zw), the light's twinkle, the spark's flicker and cooling, the
    // grain's tone; zeros elsewhere.
    vec4 shapeTerms;
    float nearFloor;
    float tone;     // the piece's own brightness
    float fade;     // fade-in at birth over the travel blur's thinning
};

PiecePose posePiece(Piece pc, int i)
{
    PiecePose o;
    float life = pc.s.life;
    float ph = pc.s.seed;
    float age = (1.0 - life) * mLife;
    o.endB = 1.0 - smoothstep(0.0, 0.5, life);
    o.sz = max(pc.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * o.endB), 1e-6);
    o.flutter = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * pc.persp;
    o.blurLen = pc.spd * lastDt * 0.5 / max(o.sz, 1e-4);
    float ang = pc.s.angle + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
    float tilt = pc.s.tilt + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
    o.ct = cos(tilt);
    o.ca = cos(ang);
    o.sa = sin(ang);
    float st = sin(tilt);
    vec3 nRaw = vec3(o.ca * st, o.sa * st, o.ct);
    o.n = nRaw / max(length(nRaw), 1e-6);
    o.dif = abs(dot(o.n, Lk));
    o.shapeTerms = vec4(0.0);
    if (mShape == 1) {
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        o.shapeTerms.xy = vec2(nn, cos(PI / nn));
    } else if (mShape == 4) {
        float rot = age * (0.6 + 0.4 * fract(ph));
        o.shapeTerms = vec4(vec2(cos(ph + rot), sin(ph + rot)) * 0.45,
                            vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4);
    } else if (mShape == 5) {
        o.shapeTerms.x = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
    } else if (mShape == 6) {
        o.shapeTerms.xy = vec2(0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), smoothstep(0.0, 1.0, age / max(mLife, 1e-3)));
    } else if (mShape == 7) {
        o.shapeTerms.x = 0.8 + 0.4 * h21(vec2(float(i), 3.0));
    }
    o.nearFloor = exp(-max(pc.s.pos.y - 0.03, 0.0) * 10.0);
    o.tone = 0.72 + 0.56 * fract(ph * 3.17);
    o.fade = smoothstep(0.0, 0.3, life) / (1.0 + o.blurLen * 0.3);
    return o;
}

// The pose goes from the vertex stage to the fragments as five vectors: a struct of scalars may
// take an interface slot per member on some drivers, and the piece already takes many.
void poseToVaryings(PiecePose o, out vec4 a, out vec4 b, out vec4 c, out vec4 d, out vec3 e)
{
    a = vec4(o.endB, o.sz, o.blurLen, o.dif);
    b = vec4(o.flutter, o.ca, o.sa);
    c = vec4(o.ct, o.n);
    d = o.shapeTerms;
    e = vec3(o.nearFloor, o.tone, o.fade);
}

PiecePose poseFromVaryings(vec4 a, vec4 b, vec4 c, vec4 d, vec3 e)
{
    PiecePose o;
    o.endB = a.x;
    o.sz = a.y;
    o.blurLen = a.z;
    o.dif = a.w;
    o.flutter = b.xy;
    o.ca = b.z;
    o.sa = b.w;
    o.ct = c.x;
    o.n = c.yzw;
    o.shapeTerms = d;
    o.nearFloor = e.x;
    o.tone = e.y;
    o.fade = e.z;
    return o;
}
