#version 410 core
// One axis of the mask blurs: the horizontal pass blurs r, the vertical pass blurs its results further.
in vec2 uv;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;
out vec4 fragColor;

void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // Small kernel, sigma 2 texels.
    float small = 0.0;
    float smallW = 0.0;
    for (int i = -4; i <= 4; i++) {
        float fi = float(i);
        float w = exp(-fi * fi / 8.0);
        vec4 t = texture(src, uv + dir * fi);
        small += w * (horizontal ? t.r : t.g);
        smallW += w;
    }

    // Large kernel: every third texel, so 15 taps reach a sigma of about 12 texels.
    float large = 0.0;
    float largeW = 0.0;
    for (int i = -7; i <= 7; i++) {
        float fi = float(i);
        float w = exp(-fi * fi / 32.0);
        vec4 t = texture(src, uv + dir * fi * 3.0);
        large += w * (horizontal ? t.r : t.b);
        largeW += w;
    }

    fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
}
