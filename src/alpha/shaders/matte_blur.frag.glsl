// One direction of a Gaussian blur of the matte (about three sigmas over the radius), on a texture
// of the target's size. The weights, by distance, come worked out and summing to one.
uniform sampler2D matteTex;
uniform ivec2 direction;
uniform int radius;
uniform float weights[17];

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(matteTex, 0) - ivec2(1);
    float sum = 0.0;
    for (int i = -radius; i <= radius; i++) {
        sum += texelFetch(matteTex, clamp(here + direction * i, ivec2(0), last), 0).r * weights[abs(i)];
    }
    fragColor = vec4(sum, 0.0, 0.0, 1.0);
}
