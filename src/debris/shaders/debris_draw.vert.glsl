// One quad per piece (follows debris_piece.glsl), instance i for piece i: for the body the square
// around the part of the piece's reach its shape can cover this frame (debris_draw.frag.glsl), for
// the contact shadow on the floor a band as wide as the shadow is above its cut and as high as the
// floor strip (debris_shadow.frag.glsl). A quad that draws nothing this frame (a dead piece, a piece
// too high for a shadow, a digital pixel while it blinks out, a state that is not a number, a piece
// on the other side of the effect than the draw asks for) collapses to a point and costs no
// fragment. The fragment stage makes the exact per-pixel tests; the quads only have to cover every
// pixel those tests pass, a margin of a pixel or two absorbs rounding. What is the same for all of a
// piece's fragments is worked out here once (posePiece).
uniform vec2 layerSize;  // the render size in pixels
uniform int part;        // 0 body, 1 floor shadow
uniform int side;        // of the bodies: 0 all, 1 those in front of the effect, 2 those behind
flat out int piece;
// The piece as pieceAt gives it, handed on unchanged: the fragments do not fetch and place it again.
flat out Piece placed;
flat out vec4 poseA;  // the piece's PiecePose, packed by poseToVaryings
flat out vec4 poseB;
flat out vec4 poseC;
flat out vec4 poseD;
flat out vec3 poseE;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));

// How far from its drawn centre `c` (the piece centre moved by the flutter, as the fragments move
// it) the body's coverage can stay above the fragments' cut of 0.001: the shape's own edge, or
// where its soft tail falls below 0.0004, or the end-of-life blob's tail does, in the shape's units,
// times the size and the stretch of the travel blur (which the fragments undo by squeezing along
// the travel). The two tails each kept below 0.0004 sum below the cut. -1 where the pieces snap to
// a grid (their centre is not c): the reach test alone bounds them.
float bodyReach(Piece pc, PiecePose pose, out vec2 c)
{
    float endB = pose.endB;
    float sz = pose.sz;
    float blurLen = pose.blurLen;
    c = pc.cp + pose.flutter;
    if (mQuant > 0.5) {
        return -1.0;
    }
    float shape = 1.0;
    if (mShape == 0) {
        shape = 0.95;  // chunk: the outline wobbles to 0.94
    } else if (mShape == 1) {
        shape = 0.83;  // polygon: corners at 0.82
    } else if (mShape == 2) {
        shape = 1.09;  // leaf: 1 long, 0.42 wide
    } else if (mShape == 3) {
        shape = 1.0 + mStretch * pc.spd * 8.0 + blurLen;  // droplet drawn out along its travel
    } else if (mShape == 4) {
        shape = 2.32;  // three lobes 0.45 out, the weakest tail exp(-2.2 d^2) of 0.74 in all
    } else if (mShape == 5) {
        shape = 10.0;  // the halo 0.18 / (1 + 10 r^2)
    } else if (mShape == 6) {
        shape = 1.0 + mStretch * pc.spd * 14.0 + blurLen + 1.15;  // streak length, then exp(-6 y^2)
    } else if (mShape == 7) {
        shape = 1.0;
    } else {
        shape = 1.0;  // the pixel's corners at 0.7 * sqrt(2)
    }
    // The blob 0.85 exp(-1.6 r^2), a third of it left where the shape is not.
    float blobPeak = 0.2975 * endB * (1.0 - 0.85 * endB) / 0.0004;
    float blob = blobPeak > 1.0 ? sqrt(log(blobPeak) / 1.6) : 0.0;
    return sz * (1.0 + blurLen) * max(shape, blob);
}

void main()
{
    piece = gl_InstanceID;
    float asp = max(aspect, 1e-4);
    Piece pc = pieceAt(piece, asp, vec2(asp * 0.5, 0.5));
    placed = pc;
    PiecePose pose = posePiece(pc, piece);
    poseToVaryings(pose, poseA, poseB, poseC, poseD, poseE);
    // One pixel in P units, across and down alike.
    float px = 1.0 / max(layerSize.y, 1.0);
    vec2 lo = vec2(0.0);
    vec2 hi = vec2(0.0);
    bool drawn = false;
    if (part == 0) {
        drawn = pc.s.life > 0.0 && pc.ext >= 0.0 && pc.ext < 1e6 && abs(pc.cp.x) < 1e6 && abs(pc.cp.y) < 1e6;
        // The fragment stage's own test of which layers a piece goes to.
        bool inFront = pc.s.z < -0.05;
        drawn = drawn && (side == 0 || (side == 1) == inFront) && !pieceBlinksOut(piece);
        lo = pc.cp - vec2(pc.ext + px);
        hi = pc.cp + vec2(pc.ext + px);
        vec2 c = vec2(0.0);
        float r = bodyReach(pc, pose, c);
        // Both the reach test and the coverage must pass: the quad is the overlap of their squares.
        // A broken number keeps the square around the reach, which the fragments test alone.
        if (r >= 0.0 && r < 1e6 && !isnan(c.x) && !isnan(c.y) && abs(c.x) < 1e6 && abs(c.y) < 1e6) {
            float margin = r * 1e-3 + 2.0 * px;
            lo = max(lo, c - vec2(r + margin));
            hi = min(hi, c + vec2(r + margin));
            drawn = drawn && lo.x < hi.x && lo.y < hi.y;
        }
    } else {
        // The shadow 0.5 exp(-e) exp(-12 h) reaches the cut where the exponent e, the squared
        // distance over 2 sz0^2 with the height above the floor line counted five times, is
        // ln(0.5 / cut) - 12 h; a thousandth more absorbs the rounding of the exponentials.
        float hgt = pc.s.pos.y - 0.03;
        float spread = max(pc.sz0 * pc.sz0 * 2.0, 1e-6);
        float e = (log(0.5 / kShadowCut) - 12.0 * max(hgt, 0.0)) * 1.001;
        float across = sqrt(max(e, 0.0) * spread);
        drawn = hgt < 0.2 && e > 0.0 && pc.s.life >= 0.001 && across < 1e6 && abs(pc.cp.x) < 1e6;
        lo = vec2(pc.cp.x - across - px, max(0.03 - across / 5.0, 0.0) - px);
        hi = vec2(pc.cp.x + across + px, min(0.03 + across / 5.0, 0.08) + px);
    }
    vec2 P = mix(lo, hi, kCorners[gl_VertexID % 6]);
    vec2 clip = vec2(P.x / asp, P.y) * 2.0 - 1.0;
    gl_Position = drawn ? vec4(clip, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
