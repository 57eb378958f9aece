#version 410 core
// Motion trail for the motion reveal, at the stabilised input's resolution.
in vec2 uv;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;
out vec4 fragColor;

float lumaOf(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

float changedAt(vec2 p)
{
    vec4 c = texture(curTex, p);
    vec4 q = texture(prevTex, p);
    float d = max(abs(lumaOf(c.rgb) - lumaOf(q.rgb)), 0.8 * abs(c.a - q.a));
    return d >= thr ? 1.0 : 0.0;
}

void main()
{
    float n = 0.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            n += changedAt(uv + vec2(float(i), float(j)) * texel);
        }
    }
    // Isolated changed texels are noise; five of nine are full motion.
    float raw = smoothstep(2.5, 5.0, n) * warm;
    float hb = 0.5 * texture(histTex, uv).r
             + 0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r
                      + texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    float h = max(raw, hb * decay);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
