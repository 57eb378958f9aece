// One direction of a box mean of two four-channel textures of the target's size (the second output
// is dropped where the target has one colour). Texels are fetched, not filtered: the taps sit on
// texel centres, and a software rasteriser pays for every filtered lookup.
layout(location = 1) out vec4 second;
uniform sampler2D source;
uniform sampler2D source2;
uniform ivec2 direction;
uniform int radius;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(source, 0) - ivec2(1);
    vec4 sum = vec4(0.0);
    vec4 sum2 = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        ivec2 p = clamp(here + direction * i, ivec2(0), last);
        sum += texelFetch(source, p, 0);
        sum2 += texelFetch(source2, p, 0);
    }
    fragColor = sum / float(2 * radius + 1);
    second = sum2 / float(2 * radius + 1);
}
