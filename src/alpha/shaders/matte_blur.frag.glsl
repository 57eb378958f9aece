// One direction of a Gaussian blur of the matte (about three sigmas over the radius), on a texture
// of the target's size.
uniform sampler2D matteTex;
uniform ivec2 direction;
uniform int radius;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(matteTex, 0) - ivec2(1);
    float sigma = max(float(radius) / 3.0, 0.5);
    float sum = 0.0;
    float weights = 0.0;
    for (int i = -radius; i <= radius; i++) {
        float w = exp(-0.5 * float(i * i) / (sigma * sigma));
        sum += texelFetch(matteTex, clamp(here + direction * i, ivec2(0), last), 0).r * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 0.0, 1.0);
}
