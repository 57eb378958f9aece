// Specks out, pin holes filled: the foreground is what most of its 5 x 5 neighbourhood agrees on.
uniform sampler2D rawMatte;
uniform vec2 texel;

void main()
{
    float sum = 0.0;
    for (int y = -2; y <= 2; y++) {
        for (int x = -2; x <= 2; x++) {
            sum += texture(rawMatte, uv + vec2(float(x), float(y)) * texel).r;
        }
    }
    fragColor = vec4(smoothstep(0.3, 0.6, sum / 25.0), 0.0, 0.0, 1.0);
}
