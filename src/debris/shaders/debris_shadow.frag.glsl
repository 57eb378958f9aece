// A piece's contact shadow on the floor (follows debris_piece.glsl; the vertex stage is
// debris_draw.vert.glsl): it spreads beyond the piece, so it has a quad and a program of its own,
// small enough that a software rasteriser, which runs every branch of a program, does not pay the
// piece's shading for it. Only the shadow's channel changes; the other layers get zeros, which
// their blending leaves as they are.
uniform vec2 layerSize;
flat in int piece;
flat in Piece placed;
layout(location = 0) out vec4 frontLayer;
layout(location = 1) out vec4 backLayer;
layout(location = 2) out vec4 glowFrontLayer;
layout(location = 3) out vec4 glowBackShadowLayer;

void main()
{
    float asp = max(aspect, 1e-4);
    vec2 uv = gl_FragCoord.xy / layerSize;
    vec2 P = vec2(uv.x * asp, uv.y);
    Piece pc = placed;
    float hgt = pc.s.pos.y - 0.03;
    if (!(hgt < 0.2 && uv.y < 0.08)) {
        discard;
    }
    vec2 sp = vec2(P.x - pc.cp.x, (P.y - 0.03) * 5.0);
    frontLayer = vec4(0.0);
    backLayer = vec4(0.0);
    glowFrontLayer = vec4(0.0);
    float shade = exp(-dot(sp, sp) / max(pc.sz0 * pc.sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) *
                  (pc.s.life >= 0.001 ? 1.0 : 0.0) * 0.5;
    glowBackShadowLayer = vec4(0.0, 0.0, 0.0, shade >= kShadowCut ? shade : 0.0);
}
