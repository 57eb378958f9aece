// One level of a reduction: each texel sums up an 8 x 8 block of the source, as the mean of all four
// channels or, for bounds, the smallest of the first two and the largest of the last two. With a
// stride above 1 the block is a sample of every stride-th texel of a larger one.
uniform sampler2D source;
uniform ivec2 sourceSize;
uniform int bounds;
uniform int stride;

void main()
{
    int spacing = max(stride, 1);
    ivec2 origin = ivec2(gl_FragCoord.xy) * 8 * spacing;
    vec4 sum = vec4(0.0);
    vec4 extent = vec4(2.0, 2.0, -1.0, -1.0);
    float count = 0.0;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            ivec2 p = origin + ivec2(x, y) * spacing;
            if (p.x < sourceSize.x && p.y < sourceSize.y) {
                vec4 v = texelFetch(source, p, 0);
                sum += v;
                extent = vec4(min(extent.xy, v.xy), max(extent.zw, v.zw));
                count += 1.0;
            }
        }
    }
    fragColor = bounds == 1 ? extent : (count > 0.0 ? sum / count : vec4(0.0));
}
