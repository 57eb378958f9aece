// One level of a mean reduction: each texel is the mean of an 8 x 8 block of the source.
uniform sampler2D source;
uniform ivec2 sourceSize;

void main()
{
    ivec2 origin = ivec2(gl_FragCoord.xy) * 8;
    vec4 sum = vec4(0.0);
    float count = 0.0;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            ivec2 p = origin + ivec2(x, y);
            if (p.x < sourceSize.x && p.y < sourceSize.y) {
                sum += texelFetch(source, p, 0);
                count += 1.0;
            }
        }
    }
    fragColor = count > 0.0 ? sum / count : vec4(0.0);
}
