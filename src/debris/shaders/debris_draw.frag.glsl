// One piece's share of the final picture (follows debris_piece.glsl; the vertex stage is
// debris_draw.vert.glsl; the floor shadow is debris_shadow.frag.glsl). Each piece is a small lit object of the material's shape, textured from its
// atlas tile, placed by depth in a shallow perspective, blurred along its travel and melted at the
// end of its life. Pieces flying at the camera lie in front of the effect, all others and the floor
// shadow behind it; self-luminous materials add a glow. The four outputs are blended by the layer,
// piece after piece in index order: the front and back layers "over" (a later piece on top), the
// glows added, the floor shadow the largest of all pieces'; debris_composite.frag.glsl then lays
// them around the effect picture.
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform vec2 layerSize;
flat in int piece;
flat in Piece placed;
flat in vec4 poseA;  // the piece's PiecePose (debris_draw.vert.glsl)
flat in vec4 poseB;
flat in vec4 poseC;
flat in vec4 poseD;
flat in vec3 poseE;
layout(location = 0) out vec4 frontLayer;
layout(location = 1) out vec4 backLayer;
layout(location = 2) out vec4 glowFrontLayer;
layout(location = 3) out vec4 glowBackShadowLayer;  // rgb glow behind, a floor shadow
// Each material's shape gets a program of its own: the other shapes' code is left out, which
// matters wherever a branch costs its instructions whether taken or not (software rasterisers).
#ifdef DEBRIS_SHAPE
#define mShape DEBRIS_SHAPE
#endif


// Straight colour, or the fallback where there is (almost) no coverage.
vec3 unpm(vec4 c, vec3 d)
{
    return c.a > 1e-3 ? c.rgb / c.a : d;
}

// atan defined everywhere, the same on every platform.
float satan(float y, float x)
{
    return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x);
}

// pow for a base that rounding may push to or below zero.
float ppow(float x, float y)
{
    return x > 0.0 ? pow(x, y) : 0.0;
}

vec4 atlasAt(vec2 tile, vec2 tuv)
{
    return textureLod(atlasTex, (tile + tuv) / vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS)), 0.0);
}

// Light from the surroundings: the effect picture around the pixel. Read only by the shading that
// uses it, so a glowing material's fragments do not pay its four reads.
vec3 surroundings(vec2 uv, float asp)
{
    vec2 ox = vec2(0.05 / asp, 0.0);
    vec2 oy = vec2(0.0, 0.05);
    vec4 envS = textureLod(fxTex, uv + ox, 0.0) + textureLod(fxTex, uv - ox, 0.0) + textureLod(fxTex, uv + oy, 0.0) +
                textureLod(fxTex, uv - oy, 0.0);
    return unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
}

void main()
{
    float asp = max(aspect, 1e-4);
    // The pass covers the render size; the same uv the full-screen passes give this pixel.
    vec2 uv = gl_FragCoord.xy / layerSize;
    vec2 P = vec2(uv.x * asp, uv.y);
    int i = piece;
    frontLayer = vec4(0.0);
    backLayer = vec4(0.0);
    glowFrontLayer = vec4(0.0);
    glowBackShadowLayer = vec4(0.0);
    bool shiny = mShape == 1 || mShape == 3 || mShape >= 8;
    Piece pc = placed;
    PiecePose pose = poseFromVaryings(poseA, poseB, poseC, poseD, poseE);
    float life = pc.s.life;
    float ph = pc.s.seed;
    float dz = pc.s.z;
    vec2 dp0 = P - pc.cp;

    if (dot(dp0, dp0) > pc.ext * pc.ext || life <= 0.0) {
        discard;
    }

    // The last half of the life melts into a blur.
    float endB = pose.endB;
    float sz = pose.sz;

    vec2 dp = dp0 - pose.flutter;

    // One frame of shutter: the piece is stretched along its travel.
    float blurLen = pose.blurLen;
    if (pc.spd > 1e-4 && mShape != 3 && mShape != 6) {
        vec2 e = pc.vP / pc.spd;
        dp = dp - e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(pc.cp / q) + 0.5) * q;
    }

    float ct = pose.ct;
    // Seen edge-on a piece is foreshortened; leaves glide mostly face-on.
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
    float ca = pose.ca;
    float sa = pose.sa;
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);
    vec3 n = pose.n;
    float dif = pose.dif;
    float backside = ct < 0.0 ? 0.62 : 1.0;


    // bodyReach in debris_draw.vert.glsl bounds where each shape's coverage below can pass the
    // final cut: a change to a shape's extent or to the cut changes it there too.
    float m = 0.0;
    float emissive = 0.0;
    // How much of the side face shows.
    float thick = 0.0;
    vec2 tile = vec2(float(i % DEBRIS_ATLAS_COLUMNS), float(i / DEBRIS_ATLAS_COLUMNS));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec4 c = vec4(0.0);

    if (mShape == 0) {
        // Irregular chunk.
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
        c = atlasAt(tile, tuv);
    } else if (mShape == 1) {
        // Cut polygon with 3, 4 or 5 sides; the cut edge catches light.
        float nn = pose.shapeTerms.x;
        float th = satan(lf.y, lf.x) + ph;
        float rp = pose.shapeTerms.y / max(cos(mod(th, TWO_PI / nn) - PI / nn), 1e-4);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
        c = atlasAt(tile, tuv);
        c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
        // Leaf with a midrib.
        float w = 0.42 * ppow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
        c = atlasAt(tile, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    } else if (mShape == 3) {
        // Clear droplet: a small sphere with a bright rim that reflects the room.
        vec2 e = pc.spd > 1e-4 ? pc.vP / pc.spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x = q.x / (1.0 + mStretch * pc.spd * 8.0 + blurLen);
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
        vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
        vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
        float fr = (1.0 - nd.z) * (1.0 - nd.z) * (1.0 - nd.z);
        vec3 col = mix(body * 1.05 + 0.08, surroundings(uv, asp) + body * 0.6 + 0.25, fr);
        col += vec3(1.0) * ppow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
        c = vec4(col, 0.85 + 0.15 * fr);
        n = nd;
        dif = 1.0;
        backside = 1.0;
    } else if (mShape == 4) {
        // Small cloud of three soft lobes rolling around each other.
        vec2 o1 = pose.shapeTerms.xy;
        vec2 o2 = pose.shapeTerms.zw;
        m = (exp(-dot(l, l) * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
             0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
        c = vec4(unpm(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        // Point of light with a cross-shaped sparkle.
        float tw = pose.shapeTerms.x;
        m = (exp(-dot(l, l) * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                       exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
            mix(1.0, tw, mTwinkle);
        c = vec4(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // Spark streak that cools from white through orange to red.
        vec2 e = pc.spd > 1e-4 ? pc.vP / pc.spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * pc.spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
        m *= mix(1.0, pose.shapeTerms.x, mTwinkle);
        float cool = pose.shapeTerms.y;
        vec3 hot = mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        // Disc-shaped grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * pose.shapeTerms.x, 1.0);
    } else {
        // Digital pixel; the vertex stage drops it while it blinks out (pieceBlinksOut).
        vec2 lq = dp / sz;
        float box = max(abs(lq.x), abs(lq.y));
        m = box <= 0.7 ? 1.0 : 0.0;
        thick = box >= 0.55 ? 0.4 : 0.0;
        c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
    }

    if (emissive < 0.5 && mShape != 3) {
        vec3 alb = unpm(c, vec3(0.5));
        vec3 env = surroundings(uv, asp);
        // Light bounced up from the floor.
        vec3 floorBounce = unpm(textureLod(fxTex, vec2(uv.x, 0.04), 0.0), env) * 0.25 * pose.nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        // The side face is in shade.
        col = mix(col, col * 0.55, thick);
        if (shiny) {
            col += vec3(1.0) * ppow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
        }
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    c.rgb *= pose.tone;
    if (mShape == 4) {
        // The same mass of gas over a bigger area.
        float grow = 1.0 + mExpand * (1.0 - life);
        m = m / max(grow * grow, 1e-4);
    } else if (mShape == 5) {
        m = m + 0.18 / (1.0 + dot(l, l) * 10.0);
    }

    float blob = exp(-dot(lf, lf) * 1.6) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // Near and far pieces are a touch out of focus, far ones hazier.
    m *= 1.0 - clamp(abs(dz) * 0.35, 0.0, 0.6) * 0.35;
    if (dz > 0.0) {
        c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);
    }
    m *= pose.fade;
    if (m <= 0.001) {
        discard;
    }

    // A piece flying at the camera passes in front of the body.
    bool isFront = dz < -0.05;
    if (emissive > 0.0) {
        if (isFront) {
            glowFrontLayer.rgb = c.rgb * m * emissive;
        } else {
            glowBackShadowLayer.rgb = c.rgb * m * emissive;
        }
        c *= 1.0 - emissive;
    }
    c *= m;
    if (isFront) {
        frontLayer = c;
    } else {
        backLayer = c;
    }
}
