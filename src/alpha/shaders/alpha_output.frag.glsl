// The output at the host's size: the matte refined by the picture on its edges (the guided filter's
// coefficients, interpolated, applied to this pixel's guide) or, grown or shrunk, the shaped matte
// of the working size; the outward feather, invert, a despill of the key colour for Key, and the
// view.
uniform sampler2D coeffTex;
uniform sampler2D rangeTex;
uniform sampler2D featherTex;
uniform sampler2D shapedTex;
uniform float refine;
uniform float despill;
// The colour a unit of the key hue's excess takes out (green turned back to the key hue), and the
// turn that brings the key hue onto green, as a matrix.
uniform vec3 spillAxis;
uniform mat3 keyTurnMatrix;
// A variant's text fixes the switches a frame holds still (a software rasteriser pays for both sides
// of every branch and for every lookup in them); the full text reads them from uniforms.
// Where the host's viewport is the picture's size each pixel is one texel, fetched unfiltered
// (the same value, a cheaper lookup); texelOrigin is the viewport's corner, pixelUV one pixel of it
// in uv.
uniform ivec2 texelOrigin;
uniform vec2 pixelUV;
// The range's texels per output pixel.
uniform vec2 rangeScale;
// OUTPUT_PART, defined in front of the text: 0 the whole output in one pass, else a part of a
// variant: 1 every pixel as if its matte were flat, 2 the tiles that hold an edge, 3 and 4 the
// tiles whose toned matte is 0 or 1 throughout.
#ifndef OUTPUT_PART
#define OUTPUT_PART 0
#endif
#ifdef FIXED_SWITCHES
#define IS_TEXEL (FIXED_TEXEL == 1)
#define IS_SHAPED (FIXED_SHAPED == 1)
#define IS_REFINED (FIXED_REFINE == 1)
#define IS_FEATHERED (FIXED_FEATHER == 1)
#define IS_DESPILLED (FIXED_DESPILL == 1)
#define VIEW FIXED_VIEW
#define IS_INVERTED (FIXED_INVERT == 1)
#define SPILL_CHANNEL FIXED_SPILL
#else
// The key's own channel where despill needs no turn: 1 green, 2 blue, else 0.
uniform int spillChannel;
uniform float invert;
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
#define IS_INVERTED (invert > 0.5)
#define SPILL_CHANNEL spillChannel
#endif

void main()
{
    // From the pixel's place rather than the quad's interpolated uv, so the edge tiles, quads of
    // their own, find exactly the places the pass under them found.
    vec2 p = (gl_FragCoord.xy - vec2(texelOrigin)) * pixelUV;
    vec4 c = IS_TEXEL ? texelFetch(inputTexture, ivec2(gl_FragCoord.xy) - texelOrigin, 0) : inputAt(p);
    float m = 0.0;
    if (IS_SHAPED) {
        // A feather grows out of the shaped matte and is nowhere below it: then it alone is the
        // matte.
        m = IS_FEATHERED ? 0.0 : textureLod(shapedTex, p, 0.0).r;
    } else {
#if OUTPUT_PART == 3 || OUTPUT_PART == 4
        m = OUTPUT_PART == 4 ? 1.0 : 0.0;
#elif OUTPUT_PART == 1
        // A flat tile: every texel its pixels' filtered lookups would blend holds the same value,
        // toned already, so the nearest one will do.
        m = texelFetch(rangeTex, ivec2((gl_FragCoord.xy - vec2(texelOrigin)) * rangeScale), 0).a;
#else
        // Only an edge needs the guided filter. A software rasteriser runs both sides of an if, so
        // one pass over the picture pays for it everywhere; the edge tiles drawn over the others
        // pay for it only near an edge.
        vec4 range = textureLod(rangeTex, p, 0.0);
        m = range.a;
        if (range.y - range.x > 0.002) {
            m = range.z;
            if (IS_REFINED) {
                vec3 ab = textureLod(coeffTex, p, 0.0).rgb;
                m = mix(m, clamp(dot(ab.xy, guideAt(c, p)) + ab.z, range.x, range.y), refine);
            }
            m = toneMatte(safeMatte(m));
        }
#endif
    }
    if (IS_FEATHERED) {
        m = max(m, textureLod(featherTex, p, 0.0).r);
    }
    m = safeMatte(IS_INVERTED ? 1.0 - m : m);
#if GUIDE_MODE == 2
    if (IS_DESPILLED) {
        // The key colour's excess over the other two, taken out where the person is. The hue's turn
        // and the excess scale with the colour, so the premultiplied colour needs no division; a
        // green or blue key turns nothing, and only its own channel changes.
        vec3 d = c.rgb;
        if (SPILL_CHANNEL == 1) {
            d.g -= despill * max(c.g - max(c.r, c.b), 0.0);
        } else if (SPILL_CHANNEL == 2) {
            d.b -= despill * max(c.b - max(c.r, c.g), 0.0);
        } else {
            vec3 s = keyTurnMatrix * c.rgb;
            d = clamp(c.rgb - despill * max(s.g - max(s.r, s.b), 0.0) * spillAxis, vec3(0.0), vec3(c.a));
        }
        c.rgb = m > 0.0 ? d : c.rgb;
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
