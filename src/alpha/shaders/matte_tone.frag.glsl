// The refined matte at the working size with threshold and softness, the start of the feather.
uniform sampler2D coeffTex;
uniform sampler2D matteTex;
uniform sampler2D rangeTex;
uniform float refine;
uniform float threshold;
uniform float softness;

float toneMatte(float m)
{
    return clamp((m - threshold) / max(softness, 1e-3) + 0.5, 0.0, 1.0);
}

void main()
{
    vec3 ab = texture(coeffTex, uv).rgb;
    vec2 I = guideAt(inputAt(uv), uv);
    float p = texture(matteTex, uv).r;
    vec2 range = texture(rangeTex, uv).rg;
    fragColor = vec4(toneMatte(safeMatte(mix(p, clamp(dot(ab.xy, I) + ab.z, range.x, range.y), refine))), 0.0, 0.0, 1.0);
}
