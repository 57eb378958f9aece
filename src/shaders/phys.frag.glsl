#version 410 core
// Body velocity by regularised Lucas-Kanade flow on the mask field, and a spring that follows it.
// One draw writes both: output 0 is the physics field, output 1 the spring.
in vec2 uv;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
// The flow window's sums along x (flow_rows.frag.glsl), a row every half texel, margin rows first.
uniform sampler2D rowsTex;
uniform sampler2D rowsYtTex;
uniform int flowMargin;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 springColor;

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    float sxx = 0.0;
    float sxy = 0.0;
    float syy = 0.0;
    float sxt = 0.0;
    float syt = 0.0;
    // Lucas-Kanade over a 5 x 5 window of taps 1.5 texels apart: the rows of field row y + 1.5 j.
    ivec2 p = ivec2(gl_FragCoord.xy);
    for (int j = -2; j <= 2; j++) {
        ivec2 r = ivec2(p.x, 2 * p.y + 3 * j + 2 * flowMargin);
        float w = exp(-float(j * j) * 0.25);
        vec4 row = texelFetch(rowsTex, r, 0);
        sxx += row.x * w;
        sxy += row.y * w;
        syy += row.z * w;
        sxt += row.w * w;
        syt += texelFetch(rowsYtTex, r, 0).x * w;
    }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 flow = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    flow = clamp(flow, vec2(-4.0), vec2(4.0));
    // Keying and sensor noise below 0.03 uv/s is no motion.
    flow *= smoothstep(0.03, 0.09, length(flow));
    float conf = smoothstep(20.0, 200.0, tr) * warm;

    vec2 nbr = vec2(0.0);
    float nbrW = 0.0;
    for (int n = 0; n < 8; n++) {
        float a = 6.2831853 * float(n) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float w = 0.3 + texture(fieldTex, q).g;
        nbr += texture(physTex, q).rg * w;
        nbrW += w;
    }
    nbr /= nbrW;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, flow, 0.6 * conf) * warm;
    vec2 acc = clamp((vel - P.rg) / dt, vec2(-6.0), vec2(6.0));

    // Damping ratio 0.35 at about 1.6 Hz: a visible overshoot when the body stops.
    float stiffness = 101.0;
    float damping = 2.0 * 0.35 * sqrt(stiffness);
    vec2 sv = V.rg + (-stiffness * P.ba - damping * V.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(P.ba + sv * dt, vec2(-0.08), vec2(0.08));

    fragColor = vec4(vel, D * warm);
    springColor = vec4(sv * warm, F.g, F.a);
}
