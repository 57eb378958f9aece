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
    // Neighbours beyond the edge count as the edge texel, as a clamped texture read would.
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(changeTex, 0) - ivec2(1);
    float n = 0.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            n += texelFetch(changeTex, clamp(p + ivec2(i, j), ivec2(0), last), 0).r;
        }
    }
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
