// Specks out, pin holes filled: the foreground is what most of its 5 x 5 neighbourhood agrees on.
// Drawn into the matte's history, smoothed there.
uniform sampler2D rawMatte;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(rawMatte, 0) - ivec2(1);
    float sum = 0.0;
    for (int y = -2; y <= 2; y++) {
        for (int x = -2; x <= 2; x++) {
            sum += texelFetch(rawMatte, clamp(here + ivec2(x, y), ivec2(0), last), 0).r;
        }
    }
    fragColor = vec4(smoothedMatte(smoothstep(0.3, 0.6, sum / 25.0)), 0.0, 0.0, 1.0);
}
