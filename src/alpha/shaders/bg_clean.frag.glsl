// Specks out, pin holes filled: the foreground is what most of its 5 x 5 neighbourhood agrees on,
// from the rows' 5-texel means of the raw matte. Drawn into the matte's history, smoothed there.
uniform sampler2D rowMeans;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    int last = textureSize(rowMeans, 0).y - 1;
    float sum = 0.0;
    for (int y = -2; y <= 2; y++) {
        sum += texelFetch(rowMeans, ivec2(here.x, clamp(here.y + y, 0, last)), 0).r;
    }
    fragColor = vec4(smoothedMatte(smoothstep(0.3, 0.6, sum / 5.0)), 0.0, 0.0, 1.0);
}
