#version 410 core
// Nine-tap low-pass of the spring displacement, so the body's picture moves as one piece.
in vec2 uv;
uniform sampler2D physTex;
uniform float aspYX;
out vec4 fragColor;

void main()
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < 9; k++) {
        float a = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 offset = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + offset, 0.0, 1.0)).ba * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}
