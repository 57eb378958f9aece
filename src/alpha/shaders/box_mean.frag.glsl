// One direction of a box mean of a four-channel texture of the target's size. Texels are fetched,
// not filtered: the taps sit on texel centres, and a software rasteriser pays for every filtered
// lookup.
uniform sampler2D source;
uniform ivec2 direction;
uniform int radius;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(source, 0) - ivec2(1);
    vec4 sum = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        sum += texelFetch(source, clamp(here + direction * i, ivec2(0), last), 0);
    }
    fragColor = sum / float(2 * radius + 1);
}
