// The matte's smallest and largest value around each working pixel: the refined matte stays inside
// them, so the guided filter moves an edge onto the picture's but leaves no halo beyond it.
uniform sampler2D matteTex;
uniform vec2 texel;

void main()
{
    float lo = 1.0;
    float hi = 0.0;
    for (int y = -1; y <= 1; y++) {
        for (int x = -1; x <= 1; x++) {
            float m = safeMatte(texture(matteTex, uv + vec2(float(x), float(y)) * texel).r);
            lo = min(lo, m);
            hi = max(hi, m);
        }
    }
    fragColor = vec4(lo, hi, 0.0, 1.0);
}
