#version 410 core
// Motion trail for the motion reveal, at the stabilised input's resolution: the changed texels
// around each texel (reveal_change.frag.glsl marks them) start the trail, which then fades.
in vec2 uv;
uniform sampler2D changeTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;
out vec4 fragColor;

void main()
{
    // The changed texels among the nine around this one, read as four 2x2 gathers (one texture
    // operation each instead of nine fetches). A gather at the corner shared by texels i-1 and i
    // returns columns i-1, i and rows j-1, j as (x: i-1,j  y: i,j  z: i,j-1  w: i-1,j-1); texels
    // beyond the edge count as the edge texel, the clamped read of the sampler. The values are 0 or 1,
    // so the sum is exact in any order.
    vec2 inv = 1.0 / vec2(textureSize(changeTex, 0));
    vec2 corner = floor(gl_FragCoord.xy) * inv;
    vec4 g00 = textureGather(changeTex, corner);
    vec4 g10 = textureGather(changeTex, corner + vec2(2.0 * inv.x, 0.0));
    vec4 g01 = textureGather(changeTex, corner + vec2(0.0, 2.0 * inv.y));
    vec4 g11 = textureGather(changeTex, corner + 2.0 * inv);
    float n = (g00.x + g00.y + g00.z + g00.w) + (g10.w + g10.x) + (g01.w + g01.z) + g11.w;
    // Isolated changed texels are noise; five of nine are full motion.
    float raw = smoothstep(2.5, 5.0, n) * warm;
    float hb = 0.5 * texture(histTex, uv).r
             + 0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r
                      + texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    float h = max(raw, hb * decay);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
