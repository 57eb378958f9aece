// The guided filter's guide: the picture's brightness and a second channel that tells the mode's
// person from its surroundings at any resolution (the key's screen measure, the distance from the
// plate), so an edge between colours of equal brightness is found as well as a bright one.
// The background model's own passes share the plate's gain and foreground test from here.
uniform vec2 keyTurn;
uniform sampler2D plateTex;
uniform sampler2D gainTex;
uniform float lightComp;
uniform float shadow;

float screenMeasure(vec3 straight)
{
    vec3 c = turnHue(straight, keyTurn);
    return (c.g - max(c.r, c.b)) / max(c.g, 0.04);
}

float plateGain()
{
    vec4 g = texelFetch(gainTex, ivec2(0), 0);
    float measured = g.z > 0.02 ? (g.x + 1e-3) / (g.y + 1e-3) : 1.0;
    return mix(1.0, clamp(measured, 0.25, 4.0), lightComp);
}

// How far straight colour x is from the plate's (p, after the frame's gain), in the plate's
// learned noise (its a), with a floor for a plate learned from identical frames (about 10 of 255).
float plateDistance(vec3 x, vec3 p, float noise)
{
    vec3 d = x - p;
    return sqrt(dot(d, d) / (3.0 * (max(noise, 0.0) + 0.0016)));
}

// Foreground of straight colour x against the plate (rgb, noise in a), after the frame's gain. A
// pixel darker than the plate with the plate's chromaticity is a shadow, not a person; the
// threshold is the VJ's, since coloured stage light moves chromaticity too.
float plateForeground(vec3 x, vec4 plate)
{
    vec3 p = clamp(plate.rgb * plateGain(), vec3(0.0), vec3(1.0));
    float fg = smoothstep(2.5, 4.5, plateDistance(x, p, plate.a));
    float ratio = lumaOf(x) / max(lumaOf(p), 1e-3);
    vec3 cx = x / max(x.r + x.g + x.b, 1e-3);
    vec3 cp = p / max(p.r + p.g + p.b, 1e-3);
    float limit = shadow * 0.08;
    float chromaMatch = 1.0 - smoothstep(0.6 * limit, limit + 1e-4, length(cx - cp));
    float darker = step(0.3, ratio) * (1.0 - smoothstep(0.9, 0.98, ratio));
    return fg * (1.0 - chromaMatch * darker * step(1e-4, limit));
}

// GUIDE_MODE, defined in front of the text: 0 brightness only, 1 the distance from the plate, 2 the
// key.
vec2 guideAt(vec4 c, vec2 p)
{
#if GUIDE_MODE == 2
    float second = clamp(screenMeasure(straightColour(c)), -1.0, 1.0);
#elif GUIDE_MODE == 1
    // The distance from the plate alone: the guide has only to tell the person from what is around
    // them, and the matte's own range already keeps a shadow out.
    vec4 plate = textureLod(plateTex, p, 0.0);
    vec3 lit = clamp(plate.rgb * plateGain(), vec3(0.0), vec3(1.0));
    float second = smoothstep(2.5, 4.5, plateDistance(straightColour(c), lit, plate.a));
#else
    float second = 0.0;
#endif
    return vec2(lumaOf(c.rgb), second);
}
