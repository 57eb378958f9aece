#version 410 core
// Stabilised input: the alpha of keyed edges is smoothed over time so they do not flicker.
in vec2 uv;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
out vec4 fragColor;

void main()
{
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    // A fading edge keeps its last visible colour instead of going dark.
    vec3 straight = vec3(0.0);
    if (c.a > 0.02) {
        straight = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        straight = p.rgb / p.a;
    }
    fragColor = vec4(straight * alpha, alpha);
}
