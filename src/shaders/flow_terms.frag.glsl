#version 410 core
// The flow solve's per-texel terms, worked out once per texel instead of once for every window that
// holds it: the signal's gradient (x, y) and its change since the previous frame (z), in uv and uv
// per second. The target is the field plus a margin as wide as the window's reach on every side;
// beyond the field the signal is its edge texel's, as the window's clamped reads see it, so the
// terms there are what those reads give (a zero gradient across the edge).
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform int margin;
out vec4 fragColor;

// Soft mask plus a quarter of the luma: the signal the flow tracks.
float sigAt(ivec2 p, ivec2 last)
{
    vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    ivec2 last = textureSize(fieldTex, 0) - ivec2(1);
    ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(margin);
    vec2 e = fieldTexel;
    vec2 g = vec2((sigAt(p + ivec2(1, 0), last) - sigAt(p - ivec2(1, 0), last)) / (2.0 * e.x),
                  (sigAt(p + ivec2(0, 1), last) - sigAt(p - ivec2(0, 1), last)) / (2.0 * e.y));
    // Against the previous frame's signal, kept in the spring target.
    vec4 v = texelFetch(physVTex, clamp(p, ivec2(0), last), 0);
    float t = (sigAt(p, last) - (0.75 * v.b + 0.25 * v.a)) / dt;
    fragColor = vec4(g, t, 0.0);
}
