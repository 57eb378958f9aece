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
uniform float invert;
uniform float despill;
// A variant's text fixes the switches a frame holds still (a software rasteriser pays for both sides
// of every branch and for every lookup in them); the full text reads them from uniforms.
// Where the host's viewport is the picture's size each pixel is one texel, fetched unfiltered
// (the same value, a cheaper lookup); texelOrigin is the viewport's corner.
uniform ivec2 texelOrigin;
#ifdef FIXED_SWITCHES
#define IS_TEXEL (FIXED_TEXEL == 1)
#define IS_SHAPED (FIXED_SHAPED == 1)
#define IS_REFINED (FIXED_REFINE == 1)
#define IS_FEATHERED (FIXED_FEATHER == 1)
#define IS_DESPILLED (FIXED_DESPILL == 1)
#define VIEW FIXED_VIEW
#else
uniform float texel;
uniform float shaped;
uniform float feather;
uniform int view;
#define IS_TEXEL (texel > 0.0)
#define IS_SHAPED (shaped > 0.0)
#define IS_REFINED (refine > 0.0)
#define IS_FEATHERED (feather > 0.0)
#define IS_DESPILLED (despill > 0.0)
#define VIEW view
#endif

float toneMatte(float m)
{
    return clamp((m - threshold) / max(softness, 1e-3) + 0.5, 0.0, 1.0);
}

void main()
{
    vec4 c = IS_TEXEL ? texelFetch(inputTexture, ivec2(gl_FragCoord.xy) - texelOrigin, 0) : inputAt(uv);
    float m = 0.0;
    if (IS_SHAPED) {
        m = textureLod(shapedTex, uv, 0.0).r;
    } else {
        // Only the edges need the guided filter: elsewhere the matte is the same all around.
        vec3 range = textureLod(rangeTex, uv, 0.0).rgb;
        m = range.z;
        // A loop, not an if: a software rasteriser skips a loop that no pixel of a block enters,
        // while it runs both sides of an if.
        int edge = IS_REFINED && range.y - range.x > 0.002 ? 1 : 0;
        for (int i = 0; i < edge; i++) {
            vec3 ab = textureLod(coeffTex, uv, 0.0).rgb;
            m = mix(m, clamp(dot(ab.xy, guideAt(c, uv)) + ab.z, range.x, range.y), refine);
        }
        m = toneMatte(safeMatte(m));
    }
    if (IS_FEATHERED) {
        m = max(m, textureLod(featherTex, uv, 0.0).r);
    }
    m = safeMatte(invert > 0.5 ? 1.0 - m : m);
#if GUIDE_MODE == 2
    if (IS_DESPILLED && m > 0.0) {
        // The key colour's excess over the other two, taken out where the person is.
        vec3 s = turnHue(straightColour(c), keyTurn);
        s.g -= despill * max(s.g - max(s.r, s.b), 0.0);
        c.rgb = clamp(turnHue(s, vec2(keyTurn.x, -keyTurn.y)), vec3(0.0), vec3(1.0)) * c.a;
    }
#endif
    if (VIEW == 1) {
        fragColor = vec4(vec3(m), 1.0);
    } else if (VIEW == 2) {
        fragColor = vec4(mix(c.rgb, vec3(1.0, 0.15, 0.45) * c.a, 0.5 * m), c.a);
    } else {
        fragColor = c * m;
    }
}
