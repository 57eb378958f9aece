
// A program variant fixes the look and leaves out the cracks or the volume look while they are
// off (see EffectVariant); the full program decides per frame.
#ifndef DW_MODE
#define DW_FULL 1
#define DW_CRACK 1
#define DW_VOLUME 1
#define DW_CRACKLE 1
#else
#define DW_CRACKLE (DW_MODE == DW_CRACKLE_LOOK)
#endif

// ZYNE helpers
// SETUP declares the usual per-pixel values: uv, P, tx (one pixel in uv), s4, a, s (straight colour), L.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 hsv2rgb(vec3 c)
{
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Around mid grey: c = 0 is the identity, c = 1 triples the slope.
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Distances to the nearest and second-nearest feature point, one point per unit cell;
// d2 - d1 is 0 exactly on the borders between cells.
vec2 vor(vec2 q)
{
    vec2 c0 = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int oy = -1; oy <= 1; oy++) {
        for (int ox = -1; ox <= 1; ox++) {
            vec2 id = c0 + vec2(float(ox), float(oy));
            float d = length(q - (id + hash22(id)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// The family's ending: volume look, blend with the input by Mix, final guard.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
#if DW_VOLUME
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
#else
    // vol3D gives its colour back unchanged while the volume look is off.
    vec3 c = mix(orig, clamp(clamp(col, 0.0, 1.0), 0.0, 1.0), Mix);
#endif
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// end ZYNE helpers


// Coverage of one dot screen: columns 1/1.1547 of a cell wide, every second one shifted half a
// cell, so the dots sit on a near-hexagonal grid. A dot never reaches the cell corners.
float hexDot(vec2 P, float cs, float ang, float v)
{
    vec2 q = rot2(ang) * P / cs;
    q.x = q.x * 1.1547;
    q.y = q.y + 0.5 * mod(floor(q.x), 2.0);
    vec2 f = fract(q) - 0.5;
    return 1.0 - smoothstep(0.62 * v - 0.06, 0.62 * v, length(f));
}

void main()
{
    SETUP
#ifdef DW_FULL
    int mode = int(Mode + 0.5);
#else
    const int mode = DW_MODE;
#endif
    // Size is given in pixels of a 1080-pixel-high output, so the pattern scales with the picture.
    float cs = Size / 1080.0;
    vec3 c = vec3(contrastF(s.r, Contrast), contrastF(s.g, Contrast), contrastF(s.b, Contrast));
    vec3 col = c;
    // One cell pattern serves both the Crackle look and the thin cracks over the other looks: where
    // branches are not skipped (CPU rasterisers) or cost code size (GPUs), it is evaluated once.
    vec2 dv = vec2(0.0);
#if DW_CRACK || DW_CRACKLE
    if (mode == DW_CRACKLE_LOOK || Crack > DW_CRACK_MIN) {
        dv = vor(mode == DW_CRACKLE_LOOK ? P * 18.0 + (L - 0.5) * 2.0 : P * 10.0);
    }
#endif

    if (mode == 0) {
        // Cyan from red, magenta from green, yellow from blue; the square root makes the inked
        // area follow the ink amount.
        vec3 ink = 1.0 - c;
        float cy = hexDot(P, cs, 0.26, sqrt(ink.r));
        float mg = hexDot(P + 0.002 * Chroma, cs, 1.3, sqrt(ink.g));
        float yl = hexDot(P - 0.002 * Chroma, cs, 0.0, sqrt(ink.b));
        col = vec3(1.0 - 0.95 * cy, 1.0 - 0.95 * mg, 1.0 - 0.95 * yl);
        col = mix(vec3(luma(col)), col, 0.6 + 0.6 * Chroma);
    } else if (mode == 1) {
        float v = luma(c);
        float ln = abs(fract(dot(P, vec2(0.7, 0.7)) / cs) - 0.5);
        vec3 inkCol = hueRGB(0.62, 0.8) * 0.2;
        vec3 paper = mix(c, hueRGB(0.85, 0.5), 0.3);
        // Hard-edged lines whose half width follows the darkness.
        col = ln >= (1.0 - v) * 0.5 ? paper : inkCol;
    } else {
        col = c * 0.55;
        // The pattern (dv) drifts with the input luma; it does not depend on Size.
        float cr = 1.0 - smoothstep(0.0, 0.03, dv.y - dv.x);
        col = mix(col, vec3(0.95), cr * Crack * smoothstep(0.2, 0.6, L));
        col = mix(col, hueRGB(0.7, 0.6) * L * 1.4, 0.25 * Chroma);
    }

#if DW_CRACK
    if (Crack > DW_CRACK_MIN && mode != DW_CRACKLE_LOOK) {
        float line = 1.0 - smoothstep(0.0, 0.015, dv.y - dv.x);
        // Decided per 0.1 x 0.1 square of P space, drawn anew twice per second.
        float flicker = hash21(floor(P * 10.0) + floor(time * 2.0)) >= 0.5 ? 1.0 : 0.0;
        col = mix(col, vec3(1.0), line * Crack * 0.35 * flicker);
    }
#endif

    fragColor = finish(col, a, uv);
}
