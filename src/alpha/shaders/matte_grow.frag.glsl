// One direction of a grow (largest value within the radius) or a shrink (smallest), on a texture of
// the target's size.
uniform sampler2D matteTex;
uniform ivec2 direction;
uniform int radius;
uniform float grow;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(matteTex, 0) - ivec2(1);
    float m = texelFetch(matteTex, here, 0).r;
    for (int i = -radius; i <= radius; i++) {
        float v = texelFetch(matteTex, clamp(here + direction * i, ivec2(0), last), 0).r;
        m = grow > 0.0 ? max(m, v) : min(m, v);
    }
    fragColor = vec4(m, 0.0, 0.0, 1.0);
}
