// Which pieces can touch each screen tile (follows debris_piece.glsl). Bit i % 24 of channel i / 24
// is set for piece i when the tile, widened by a margin, comes within the piece's reach, or when
// the piece may cast its floor shadow into the tile; the final draw visits only those pieces, so a
// pixel pays for the pieces near it instead of all 96. 24 bits per channel stay exact in a float.
uniform vec2 binGrid;    // tiles across and down
uniform vec2 binMargin;  // a few output pixels, in uv
out vec4 fragColor;

void main()
{
    float asp = max(aspect, 1e-4);
    vec2 C = vec2(asp * 0.5, 0.5);
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t / binGrid - binMargin;
    vec2 hi = (t + 1.0) / binGrid + binMargin;
    vec2 loP = vec2(lo.x * asp, lo.y);
    vec2 hiP = vec2(hi.x * asp, hi.y);
    uint words[4] = uint[4](0u, 0u, 0u, 0u);
    for (int i = 0; i < 96; i++) {
        Piece pc = pieceAt(i, asp, C);
        // The draw's own tests, negated, so a piece whose state is not a number is kept as well. A
        // dead piece's shadow is exactly zero unless its numbers are broken.
        bool intact = abs(pc.cp.x) < 1e30 && abs(pc.sz0) < 1e30;
        // Past about 120 in the exponent the shadow term is exactly zero in floats.
        vec2 d = pc.cp - clamp(pc.cp, loP, hiP);
        bool faint = d.x * d.x > 120.0 * max(pc.sz0 * pc.sz0 * 2.0, 1e-6);
        bool shadow = pc.S0.y - 0.03 < 0.2 && lo.y < 0.08 && !((pc.S1.r < 0.001 || faint) && intact);
        float reach = pc.ext * 1.001 + 1e-4;
        bool near = !(dot(d, d) > reach * reach || pc.S1.r <= 0.0);
        if (shadow || near) {
            words[i / 24] |= 1u << uint(i % 24);
        }
    }
    fragColor = vec4(float(words[0]), float(words[1]), float(words[2]), float(words[3]));
}
