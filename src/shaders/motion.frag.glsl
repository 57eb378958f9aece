#version 410 core
// Motion field at field resolution: r fading, spreading trail, g raw motion, b luma.
in vec2 uv;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;
out vec4 fragColor;

float lumaAt(vec2 p)
{
    vec4 c = textureLod(inputTexture, clamp(p, 0.0, 1.0) * maxUV, 0.0);
    return dot(c.rgb, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (lumaAt(uv + vec2(-o.x, -o.y)) + lumaAt(uv + vec2(o.x, -o.y))
                     + lumaAt(uv + vec2(-o.x, o.y)) + lumaAt(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
                     + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    // The trail spreads into its neighbours and fades, so moving limbs read as solid and never stick.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
