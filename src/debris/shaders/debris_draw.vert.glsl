// One quad per piece (follows debris_piece.glsl), instance i for piece i: for the body the square
// around the piece's reach (debris_draw.frag.glsl), for the contact shadow on the floor a band as
// wide as the shadow can be above zero and as high as the floor strip (debris_shadow.frag.glsl).
// A quad that draws nothing this frame (a dead piece, a piece too high for a shadow, a state that
// is not a number) collapses to a point and costs no fragment. The fragment stage makes the exact
// per-pixel tests; the quads only have to cover every pixel those tests pass, one pixel of margin
// absorbs rounding.
uniform vec2 layerSize;  // the render size in pixels
uniform int part;        // 0 body, 1 floor shadow
flat out int piece;
// The piece as pieceAt gives it, handed on unchanged: the fragments do not fetch and place it again.
flat out Piece placed;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                 vec2(1.0, 1.0));

void main()
{
    piece = gl_InstanceID;
    float asp = max(aspect, 1e-4);
    Piece pc = pieceAt(piece, asp, vec2(asp * 0.5, 0.5));
    placed = pc;
    // One pixel in P units, across and down alike.
    float px = 1.0 / max(layerSize.y, 1.0);
    vec2 lo = vec2(0.0);
    vec2 hi = vec2(0.0);
    bool drawn = false;
    if (part == 0) {
        drawn = pc.s.life > 0.0 && pc.ext >= 0.0 && pc.ext < 1e6 && abs(pc.cp.x) < 1e6 && abs(pc.cp.y) < 1e6;
        lo = pc.cp - vec2(pc.ext + px);
        hi = pc.cp + vec2(pc.ext + px);
    } else {
        // Past about 120 in the exponent the shadow term is exactly zero in floats.
        float across = sqrt(120.0 * max(pc.sz0 * pc.sz0 * 2.0, 1e-6));
        drawn = pc.s.pos.y - 0.03 < 0.2 && pc.s.life >= 0.001 && across < 1e6 && abs(pc.cp.x) < 1e6;
        lo = vec2(pc.cp.x - across - px, -px);
        hi = vec2(pc.cp.x + across + px, 0.08 + px);
    }
    vec2 P = mix(lo, hi, kCorners[gl_VertexID % 6]);
    vec2 clip = vec2(P.x / asp, P.y) * 2.0 - 1.0;
    gl_Position = drawn ? vec4(clip, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
