
// Common library of every composed program: one view of the inputs and one toolbox for all effects.
// Fields, memory and history are addressed with uv (0..1); inputTexture and revealField with uv * maxUV.
// Lookups use level 0 explicitly because effects call them inside per-pixel branches.
uniform vec2 maxUV;
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;
uniform sampler2D motionField;
uniform sampler2D physField;
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

vec4 motionAt(vec2 p) { return textureLod(motionField, clamp(p, 0.0, 1.0), 0.0); }
vec2 bodyVel(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).rg; }
vec2 inertiaD(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).ba; }

vec4 echoAt(int i, vec2 p)
{
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return textureLod(echoTex0, q, 0.0);
    if (i == 1) return textureLod(echoTex1, q, 0.0);
    if (i == 2) return textureLod(echoTex2, q, 0.0);
    return textureLod(echoTex3, q, 0.0);
}

vec4 stateAt(vec2 p) { return textureLod(stateTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 stateCell(vec2 p)
{
    ivec2 s = textureSize(stateTex, 0);
    ivec2 c = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(s)), ivec2(0), s - 1);
    return texelFetch(stateTex, c, 0);
}

vec4 preAt(vec2 p) { return textureLod(preTex, clamp(p, 0.0, 1.0), 0.0); }
// The pre-pass writes per-cell data into every texel of a cell, so the unfiltered texel is the cell.
vec4 preCell(vec2 p)
{
    ivec2 s = textureSize(preTex, 0);
    ivec2 c = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(s)), ivec2(0), s - 1);
    return texelFetch(preTex, c, 0);
}

#define PI 3.14159265359
#define TAU 6.28318530718

// P space: the picture is one unit high, so lengths in P are the same along both axes.
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }
// Turns a vector counter-clockwise by a radians when it multiplies it from the left.
mat2 rot2(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

float hash11(float p)
{
    p = fract(p * 0.1031);
    p = p * (p + 33.33);
    p = p * (p + p);
    return fract(p);
}

float hash21(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}

vec3 hash32(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}

float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise: lattice points hashed by the permutation polynomial (34x + 1)x mod 289,
// gradients from a 7 x 7 grid on the octahedron.
// Follows the MIT-licensed WebGL noise routine by Ian McEwan and Stefan Gustavson (see THIRD-PARTY-NOTICES.txt).
vec3 _m289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
// Fast approximation of the inverse square root near 1, enough to normalise the gradients.
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // First corner.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    // The other corners, ordered by the largest offsets.
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = _m289(i);
    vec4 p = _perm(_perm(_perm(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;

    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);

    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);

    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));

    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;

    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = _tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// 0.96875 is the sum of the five amplitudes, so the result keeps the 0..1 range.
float fbm2(vec2 p)
{
    float s = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 5; k++) {
        s += amp * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        amp *= 0.5;
    }
    return s / 0.96875;
}

float fbm3(vec3 p)
{
    float s = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 4; k++) {
        s += amp * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        amp *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Outside the picture the nearest edge of the picture is read, never the unused part of the host texture.
vec4 srcPM(vec2 p) { return textureLod(inputTexture, clamp(p, 0.0, 1.0) * maxUV, 0.0); }
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// The subject at full resolution, keyed the way the mask field is.
float maskAt(vec2 p)
{
    if (Scope < 0.5) return 1.0;
    int m = int(Mask_Source + 0.5);
    if (m == 1) {
        vec4 c = srcPM(p);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float k = smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s));
        return c.a < 1e-4 ? 0.0 : k;
    }
    if (m == 2) return 1.0;
    return srcPM(p).a;
}

vec4 field(vec2 p) { return textureLod(maskField, clamp(p, 0.0, 1.0), 0.0); }

// Differences of the field two texels apart, shared by the volume and studio looks: gB of the
// inflated height (blurred mask with a little soft mask), gL of the luma (only inside the
// person, F being the field at uv), gM of the raw mask.
void fieldSlopes(vec2 uv, vec4 F, out vec2 gB, out vec2 gL, out vec2 gM)
{
    vec2 e = fieldTexel * 2.0;
    vec4 fx1 = field(uv + vec2(e.x, 0.0));
    vec4 fx0 = field(uv - vec2(e.x, 0.0));
    vec4 fy1 = field(uv + vec2(0.0, e.y));
    vec4 fy0 = field(uv - vec2(0.0, e.y));
    gB = vec2((0.65 * fx1.b + 0.35 * fx1.g) - (0.65 * fx0.b + 0.35 * fx0.g),
              (0.65 * fy1.b + 0.35 * fy1.g) - (0.65 * fy0.b + 0.35 * fy0.g));
    gL = vec2(fx1.a - fx0.a, fy1.a - fy0.a) * (F.r < 0.2 ? 0.0 : 1.0);
    gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
}

// Volume look: the blurred mask is an inflated height field, the luma adds fine relief inside the
// person. Every term is normalised so that a flat normal gives back the colour unchanged.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
    if (amt <= FX_VOLUME_MIN) return col;
    vec4 F = field(uv);
    vec2 gB;
    vec2 gL;
    vec2 gM;
    fieldSlopes(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(gB * 7.0 + gM * 1.2 + gL * 1.8), 1.0));

    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

    vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// For the mask channels the gradient points into the person.
vec2 fieldGrad(vec2 p, int ch)
{
    vec2 e = fieldTexel * 1.5;
    vec4 x1 = field(p + vec2(e.x, 0.0));
    vec4 x0 = field(p - vec2(e.x, 0.0));
    vec4 y1 = field(p + vec2(0.0, e.y));
    vec4 y0 = field(p - vec2(0.0, e.y));
    // A one-hot selector instead of dynamic component indexing, which some compilers dislike.
    vec4 sel = vec4(ch == 0 ? 1.0 : 0.0, ch == 1 ? 1.0 : 0.0, ch == 2 ? 1.0 : 0.0, ch == 3 ? 1.0 : 0.0);
    return vec2(dot(x1 - x0, sel), dot(y1 - y0, sel)) / (2.0 * e);
}

vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    float u = clamp(t, 0.0, 1.0) * 3.0;
    if (u < 1.0) return mix(a, b, u);
    if (u < 2.0) return mix(b, c, u - 1.0);
    return mix(c, d, u - 2.0);
}

vec3 hex(int h)
{
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

vec4 outPM(vec3 c, float a)
{
    float ac = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * ac, ac);
}

// Final guard of every effect: the host must never see NaN, infinity or rgb above alpha, which
// would show as bright fringes. The exponent test stays valid where fast-math folds isnan away.
vec4 safePM(vec4 c)
{
    uvec4 e = floatBitsToUint(c) & uvec4(0x7f800000u);
    if (any(equal(e, uvec4(0x7f800000u)))) return vec4(0.0);
    vec4 r = clamp(c, 0.0, 1.0);
    return vec4(min(r.rgb, vec3(r.a)), r.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Body velocity in P units per second.
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}

// Spring lag and overshoot in P units, scaled by the user's amount.
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// Whether uv can lie inside rimTube3's tube at all. Its noise term stays below 0.6 * lumpy, so a
// texel farther from the band than that is outside whatever the noise: the tube, its colours and
// its noise are skipped there (most of the frame), with the same result as drawing them.
bool rimTubeNear(vec2 uv, float width, float inset, float lumpy)
{
    if (width <= 0.001) return false;
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    // Negated so that a value that is not a number takes the full path, as before.
    return !(1.0 - abs(field(uv).b - cb) / hw + 0.61 * lumpy <= 0.0);
}

// A glossy tube along a level line of the large mask blur, premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy)
{
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    vec2 pp = uv * vec2(resolution.x / max(resolution.y, 1.0), 1.0);
    float nz = (fbm2(pp * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;

    float b = field(uv).b;
    float w = 1.0 - abs(b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + vec2(nz, nz) * 0.6, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);

    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// Studio look applied after the effect: relit body, an edge tube in the effect's own colours and a
// drop shadow. Unlike vol3D it is not normalised to the flat normal, so flat areas are relit too.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    vec4 F = field(uv);
    vec2 gB;
    vec2 gL;
    vec2 gM;
    fieldSlopes(uv, F, gB, gL, gM);
    vec3 N = normalize(vec3(-(gB * 7.5 + gL * 2.2) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings with the body so reflections slide as on a turning object.
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float nh = max(dot(N, Hk), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    lit = 1.0 - exp(-lit * 1.7);
    float grey = dot(lit, vec3(0.299, 0.587, 0.114));
    lit = mix(vec3(grey), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)) * fx.a, fx.a);

    // The tube takes the effect's colour inside the person and the input's just inside the edge.
    vec4 tube = vec4(0.0);
    if (rimTubeNear(uv, edge, 0.35, 0.55)) {
        vec2 g = fieldGrad(uv, 2);
        vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
        vec4 s4 = srcPM(uv + inw);
        vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
        tube = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    }
    vec4 res = over(tube, r);

    // A soft drop shadow and a tight contact shadow, offset so the figure floats off the background.
    float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55
             + smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// Lays a premultiplied overlay onto a straight colour with coverage, so soft overlay edges stay
// right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// Brand overlay kit. The effect renders its text lines into brandTex (one horizontal band per line,
// coverage in red) and loads a mipmapped, premultiplied logo; boxes are given by their bottom-left
// corner org and height h in P space. The logo is read at an explicit level because it is drawn
// inside per-pixel branches.
uniform sampler2D brandTex;
uniform vec4 brandRow[16];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

bool brandValid(int k) { return k >= 0 && k < min(brandLines, 16); }
// Only ever indexes inside the array, whatever k the caller passes.
vec4 brandRowAt(int k) { return brandRow[clamp(k, 0, 15)]; }
float brandW(int k) { return brandValid(k) ? brandRowAt(k).w : 0.0; }

float brandInk(int k, vec2 q)
{
    if (!brandValid(k)) return 0.0;
    vec4 row = brandRowAt(k);
    if (q.x < 0.0 || q.x > row.w || q.y < 0.0 || q.y > 1.0) return 0.0;
    vec2 t = vec2(q.x / max(row.w, 1e-4) * row.x, mix(row.z, row.y, q.y));
    return textureLod(brandTex, t, 0.0).r;
}

float brandText(int k, vec2 P, vec2 org, float h)
{
    // A zero height would give 0/0 and a NaN lookup.
    if (!(h > 0.0)) return 0.0;
    return brandInk(k, (P - org) / h);
}

float brandL(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org, h); }
float brandR(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h, 0.0), h); }
float brandC(int k, vec2 P, vec2 org, float h) { return brandText(k, P, org - vec2(brandW(k) * h * 0.5, 0.0), h); }

float brandLB(int k, vec2 P, vec2 org, float h, float b)
{
    float t = brandL(k, P, org, h);
    if (b <= 0.0) return t;
    return max(t, brandL(k, P, org + vec2(b * 0.075 * h, 0.0), h));
}

float brandRB(int k, vec2 P, vec2 org, float h, float b)
{
    float t = brandR(k, P, org, h);
    if (b <= 0.0) return t;
    return max(t, brandR(k, P, org - vec2(b * 0.075 * h, 0.0), h));
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
// Nearest integer with halves away from zero.
int brandPlacement() { return int(sign(brandLogoInfo.z) * floor(abs(brandLogoInfo.z) + 0.5)); }
bool brandWithText() { return brandHasLogo() && brandPlacement() == 1; }
float brandLogoAsp() { return max(brandLogoInfo.y, 0.05); }

vec4 brandLogoPML(vec2 q, float lod)
{
    if (!brandHasLogo() || q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return vec4(0.0);
    return textureLod(brandLogo, vec2(q.x, 1.0 - q.y), lod) * brandLogoInfo.w;
}

vec4 brandLogoPM(vec2 q) { return brandLogoPML(q, 0.0); }

// Level 0 while the logo is drawn at least as large as its reference length, one level per halving.
float brandLogoLod(float h) { return max(0.0, log2(max(brandLogoPos.w, 1.0) / max(h * resolution.y, 1.0))); }

vec4 brandLogoAt(vec2 P, vec2 org, float h)
{
    if (!(h > 0.0)) return vec4(0.0);
    vec2 box = vec2(h * brandLogoAsp(), h);
    return brandLogoPML((P - org) / box, brandLogoLod(h));
}

float brandLogoGap(float h)
{
    if (!brandWithText()) return 0.0;
    return h * 1.25 * brandLogoPos.z * brandLogoAsp() + h * 0.35;
}

vec4 brandLogoBeside(vec2 P, vec2 textOrg, float h)
{
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x - brandLogoGap(h), textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}

vec4 brandLogoAfter(vec2 P, vec2 textOrg, float h, float textW)
{
    if (!brandWithText()) return vec4(0.0);
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2(textOrg.x + textW + h * 0.35, textOrg.y + (h - lh) * 0.5) + brandLogoPos.xy * h * 3.0;
    return brandLogoAt(P, org, lh);
}

// The logo anchored to the screen over the finished picture; never wider than 92 % of the screen.
vec4 brandScreen(vec4 c, vec2 uv)
{
    int pl = brandPlacement();
    if (!brandHasLogo() || pl < 2) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    if (w > 0.92 * A) {
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    float m = 0.045;
    vec2 corner = vec2((A - w) * 0.5, (1.0 - h) * 0.5);
    if (pl == 2) corner = vec2(m, 1.0 - m - h);
    else if (pl == 3) corner = vec2(A - m - w, 1.0 - m - h);
    else if (pl == 4) corner = vec2(m, m);
    else if (pl == 5) corner = vec2(A - m - w, m);
    corner += brandLogoPos.xy * vec2(A, 1.0);
    vec4 l = brandLogoAt(toP(uv), corner, h);
    return l + c * (1.0 - l.a);
}
