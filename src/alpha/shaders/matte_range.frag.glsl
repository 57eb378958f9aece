// The matte's smallest and largest value around each working pixel, and the matte itself: the
// refined matte stays inside the two, so the guided filter moves an edge onto the picture's but
// leaves no halo beyond it, and where they are equal there is no edge to refine. Alpha holds the
// matte with threshold and softness, what the output shows where there is no edge.
uniform sampler2D matteTex;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(matteTex, 0) - ivec2(1);
    float lo = 1.0;
    float hi = 0.0;
    float own = 0.0;
    for (int y = -1; y <= 1; y++) {
        for (int x = -1; x <= 1; x++) {
            float m = safeMatte(texelFetch(matteTex, clamp(here + ivec2(x, y), ivec2(0), last), 0).r);
            lo = min(lo, m);
            hi = max(hi, m);
            own = x == 0 && y == 0 ? m : own;
        }
    }
    fragColor = vec4(lo, hi, own, toneMatte(own));
}
