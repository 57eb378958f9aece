
// Guarded built-ins: composition redirects every call of pow, sqrt, log, log2, atan, normalize and
// smoothstep here, so no effect yields NaN or infinity at their singular points.
float fxPow(float x, float y) { return pow(max(x, 1e-30), y); }
vec2 fxPow(vec2 x, vec2 y) { return pow(max(x, vec2(1e-30)), y); }
vec3 fxPow(vec3 x, vec3 y) { return pow(max(x, vec3(1e-30)), y); }
vec4 fxPow(vec4 x, vec4 y) { return pow(max(x, vec4(1e-30)), y); }

float fxSqrt(float x) { return sqrt(max(x, 0.0)); }
vec2 fxSqrt(vec2 x) { return sqrt(max(x, vec2(0.0))); }
vec3 fxSqrt(vec3 x) { return sqrt(max(x, vec3(0.0))); }
vec4 fxSqrt(vec4 x) { return sqrt(max(x, vec4(0.0))); }

float fxLog(float x) { return log(max(x, 1e-30)); }
vec3 fxLog(vec3 x) { return log(max(x, vec3(1e-30))); }

float fxLog2(float x) { return log2(max(x, 1e-30)); }
vec3 fxLog2(vec3 x) { return log2(max(x, vec3(1e-30))); }

float fxAtan(float y, float x)
{
    if (abs(x) < 1e-20 && abs(y) < 1e-20) return 0.0;
    return atan(y, x);
}
float fxAtan(float yx) { return atan(yx); }

vec2 fxNormalize(vec2 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec2(0.0);
}
// A zero vector becomes +z so lighting of flat areas stays defined.
vec3 fxNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec3(0.0, 0.0, 1.0);
}
vec4 fxNormalize(vec4 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec4(0.0);
}

// Equal edges give a hard step at a; reversed edges give a falling ramp.
float fxSmoothstep(float a, float b, float x)
{
    float d = b - a;
    float t = abs(d) < 1e-20 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec2 fxSmoothstep(float a, float b, vec2 x)
{
    float d = b - a;
    vec2 t = abs(d) < 1e-20 ? step(vec2(a), x) : clamp((x - vec2(a)) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec3 fxSmoothstep(float a, float b, vec3 x)
{
    float d = b - a;
    vec3 t = abs(d) < 1e-20 ? step(vec3(a), x) : clamp((x - vec3(a)) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec4 fxSmoothstep(float a, float b, vec4 x)
{
    float d = b - a;
    vec4 t = abs(d) < 1e-20 ? step(vec4(a), x) : clamp((x - vec4(a)) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
// Per component; the division uses 1 where an edge pair is degenerate, and that lane takes the step.
vec2 fxSmoothstep(vec2 a, vec2 b, vec2 x)
{
    vec2 d = b - a;
    bvec2 hard = lessThan(abs(d), vec2(1e-20));
    vec2 ramp = clamp((x - a) / mix(d, vec2(1.0), hard), 0.0, 1.0);
    vec2 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
vec3 fxSmoothstep(vec3 a, vec3 b, vec3 x)
{
    vec3 d = b - a;
    bvec3 hard = lessThan(abs(d), vec3(1e-20));
    vec3 ramp = clamp((x - a) / mix(d, vec3(1.0), hard), 0.0, 1.0);
    vec3 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
vec4 fxSmoothstep(vec4 a, vec4 b, vec4 x)
{
    vec4 d = b - a;
    bvec4 hard = lessThan(abs(d), vec4(1e-20));
    vec4 ramp = clamp((x - a) / mix(d, vec4(1.0), hard), 0.0, 1.0);
    vec4 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
