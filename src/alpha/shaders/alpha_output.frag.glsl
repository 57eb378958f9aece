// The output at the host's size: the matte refined by the picture (the guided filter's coefficients,
// interpolated, applied to this pixel's guide) or, grown or shrunk, the shaped matte of the working
// size; the outward feather, invert, a despill of the key colour for Key, and the view.
uniform sampler2D coeffTex;
uniform sampler2D rangeTex;
uniform sampler2D featherTex;
uniform sampler2D shapedTex;
uniform float refine;
uniform float threshold;
uniform float softness;
uniform float shaped;
uniform float feather;
uniform float invert;
uniform float despill;
uniform int view;

float toneMatte(float m)
{
    return clamp((m - threshold) / max(softness, 1e-3) + 0.5, 0.0, 1.0);
}

void main()
{
    vec4 c = inputAt(uv);
    float m = 0.0;
    if (shaped > 0.0) {
        m = textureLod(shapedTex, uv, 0.0).r;
    } else {
        // Only the edges need the guided filter: elsewhere the matte is the same all around.
        vec3 range = textureLod(rangeTex, uv, 0.0).rgb;
        m = range.z;
        if (refine > 0.0 && range.y - range.x > 0.002) {
            vec3 ab = textureLod(coeffTex, uv, 0.0).rgb;
            m = mix(m, clamp(dot(ab.xy, guideAt(c, uv)) + ab.z, range.x, range.y), refine);
        }
        m = toneMatte(safeMatte(m));
    }
    if (feather > 0.0) {
        m = max(m, textureLod(featherTex, uv, 0.0).r);
    }
    m = safeMatte(invert > 0.5 ? 1.0 - m : m);
#if GUIDE_MODE == 2
    if (despill > 0.0 && m > 0.0) {
        // The key colour's excess over the other two, taken out where the person is.
        vec3 s = turnHue(straightColour(c), keyTurn);
        s.g -= despill * max(s.g - max(s.r, s.b), 0.0);
        c.rgb = clamp(turnHue(s, vec2(keyTurn.x, -keyTurn.y)), vec3(0.0), vec3(1.0)) * c.a;
    }
#endif
    if (view == 1) {
        fragColor = vec4(vec3(m), 1.0);
    } else if (view == 2) {
        fragColor = vec4(mix(c.rgb, vec3(1.0, 0.15, 0.45) * c.a, 0.5 * m), c.a);
    } else {
        fragColor = c * m;
    }
}
