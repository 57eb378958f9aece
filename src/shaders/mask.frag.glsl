#version 410 core
// Mask field pass: r coverage of the subject, a luma weighted by alpha; g and b are filled by the blurs.
in vec2 uv;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
out vec4 fragColor;

void main()
{
    // 2 x 2 supersample inside the field texel, since the input is much finer than the field.
    vec2 o = fieldTexel * 0.25;
    vec2 taps[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int k = 0; k < 4; k++) {
        // Explicit level 0: the host texture may carry mip levels we must not average in.
        vec4 c = textureLod(inputTexture, clamp(uv + taps[k], 0.0, 1.0) * maxUV, 0.0);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float tm = c.a;
        if (mode == 1) {
            // A transparent texel may still hold bright colour; it is never part of the key.
            tm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * (c.a >= 1e-4 ? 1.0 : 0.0);
        } else if (mode == 2) {
            tm = 1.0;
        }
        m += tm;
        l += y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
