// What the tile binning and the final draw both need of a piece: its state, where it sits on screen
// and how far its drawing reaches. Kept in one place so the two passes agree on every piece. The
// layer puts the version line (and, for the draw, the material's shape) in front.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;

struct Piece {
    vec4 S0;  // position, velocity
    vec4 S1;  // life, -, angle
    vec4 S2;  // size, phase
    vec4 S3;  // depth, -, tilt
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
    ivec2 texel = ivec2(i, 0);
    p.S0 = texelFetch(s0Tex, texel, 0);
    p.S1 = texelFetch(s1Tex, texel, 0);
    p.S2 = texelFetch(s2Tex, texel, 0);
    p.S3 = texelFetch(s3Tex, texel, 0);
    // Nearer is bigger.
    p.persp = DCAM / max(DCAM + p.S3.r, 0.35);
    p.cp = C + (vec2(p.S0.x * asp, p.S0.y) - C) * p.persp;
    p.vP = vec2(p.S0.z * asp, p.S0.w) * p.persp;
    p.spd = length(p.vP);
    p.sz0 = p.S2.r * p.persp;
    p.ext = p.sz0 * (1.0 + mStretch * p.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + p.spd * lastDt * 1.5;
    return p;
}
