#version 410 core
// The flow window summed along x: the Gaussian-weighted products of the five taps 1.5 texels apart,
// on a row every half texel of the field (half of the window's taps fall between texel rows), with
// the margin above and below. The physics pass sums five of these rows. A tap between texels reads
// the terms filtered, which is what the products of the filtered signal reads came to, since the
// terms are linear in the signal. Output 0: gx gx, gx gy, gy gy, gx t; output 1: gy t.
uniform sampler2D termsTex;
uniform int margin;
layout(location = 0) out vec4 sums;
layout(location = 1) out vec4 sumYt;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 size = vec2(textureSize(termsTex, 0));
    // Row p.y lies at field row p.y / 2 - margin, which is terms row p.y / 2.
    float y = 0.5 * float(p.y) + 0.5;
    vec4 s = vec4(0.0);
    float syt = 0.0;
    for (int i = -2; i <= 2; i++) {
        vec3 g = texture(termsTex, vec2(float(p.x + margin) + 1.5 * float(i) + 0.5, y) / size).xyz;
        float w = exp(-float(i * i) * 0.25);
        s += vec4(g.x * g.x, g.x * g.y, g.y * g.y, g.x * g.z) * w;
        syt += g.y * g.z * w;
    }
    sums = s;
    sumYt = vec4(syt, 0.0, 0.0, 0.0);
}
