#version 410 core
// Body velocity by regularised Lucas-Kanade flow on the mask field, and a spring that follows it.
// One draw writes both: output 0 is the physics field, output 1 the spring.
in vec2 uv;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 springColor;

// Soft mask plus a quarter of the luma: the signal the flow tracks.
float sig(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

float prevSig(vec2 p)
{
    vec4 v = texture(physVTex, p);
    return 0.75 * v.b + 0.25 * v.a;
}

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
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2((sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y));
            float t = (sig(q) - prevSig(q)) / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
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
