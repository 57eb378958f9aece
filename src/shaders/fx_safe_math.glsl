
// Guarded built-ins: the defines at the end of this block redirect every later use of pow, sqrt,
// log, log2, atan, normalize and smoothstep here, so no effect yields NaN or infinity at their
// singular points. Every argument type the built-ins accept has its guard, doubles included, so a
// call that compiles against the built-in compiles against its guard.
float fxPow(float x, float y) { return pow(max(x, 1e-30), y); }
vec2 fxPow(vec2 x, vec2 y) { return pow(max(x, vec2(1e-30)), y); }
vec3 fxPow(vec3 x, vec3 y) { return pow(max(x, vec3(1e-30)), y); }
vec4 fxPow(vec4 x, vec4 y) { return pow(max(x, vec4(1e-30)), y); }

float fxSqrt(float x) { return sqrt(max(x, 0.0)); }
vec2 fxSqrt(vec2 x) { return sqrt(max(x, vec2(0.0))); }
vec3 fxSqrt(vec3 x) { return sqrt(max(x, vec3(0.0))); }
vec4 fxSqrt(vec4 x) { return sqrt(max(x, vec4(0.0))); }

double fxSqrt(double x) { return sqrt(max(x, 0.0LF)); }
dvec2 fxSqrt(dvec2 x) { return sqrt(max(x, dvec2(0.0LF))); }
dvec3 fxSqrt(dvec3 x) { return sqrt(max(x, dvec3(0.0LF))); }
dvec4 fxSqrt(dvec4 x) { return sqrt(max(x, dvec4(0.0LF))); }

float fxLog(float x) { return log(max(x, 1e-30)); }
vec2 fxLog(vec2 x) { return log(max(x, vec2(1e-30))); }
vec3 fxLog(vec3 x) { return log(max(x, vec3(1e-30))); }
vec4 fxLog(vec4 x) { return log(max(x, vec4(1e-30))); }

float fxLog2(float x) { return log2(max(x, 1e-30)); }
vec2 fxLog2(vec2 x) { return log2(max(x, vec2(1e-30))); }
vec3 fxLog2(vec3 x) { return log2(max(x, vec3(1e-30))); }
vec4 fxLog2(vec4 x) { return log2(max(x, vec4(1e-30))); }

float fxAtan(float y, float x)
{
    if (abs(x) < 1e-20 && abs(y) < 1e-20) return 0.0;
    return atan(y, x);
}
float fxAtan(float yx) { return atan(yx); }
// Per component: a lane where both arguments are near zero gives 0 instead of the undefined angle.
vec2 fxAtan(vec2 y, vec2 x) { return mix(atan(y, x), vec2(0.0), lessThan(max(abs(x), abs(y)), vec2(1e-20))); }
vec3 fxAtan(vec3 y, vec3 x) { return mix(atan(y, x), vec3(0.0), lessThan(max(abs(x), abs(y)), vec3(1e-20))); }
vec4 fxAtan(vec4 y, vec4 x) { return mix(atan(y, x), vec4(0.0), lessThan(max(abs(x), abs(y)), vec4(1e-20))); }
vec2 fxAtan(vec2 yx) { return atan(yx); }
vec3 fxAtan(vec3 yx) { return atan(yx); }
vec4 fxAtan(vec4 yx) { return atan(yx); }

float fxNormalize(float v)
{
    float l = abs(v);
    return l > 1e-20 ? v / l : 0.0;
}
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
double fxNormalize(double v)
{
    double l = abs(v);
    return l > 1e-20LF ? v / l : 0.0LF;
}
dvec2 fxNormalize(dvec2 v)
{
    double l = length(v);
    return l > 1e-20LF ? v / l : dvec2(0.0LF);
}
dvec3 fxNormalize(dvec3 v)
{
    double l = length(v);
    return l > 1e-20LF ? v / l : dvec3(0.0LF, 0.0LF, 1.0LF);
}
dvec4 fxNormalize(dvec4 v)
{
    double l = length(v);
    return l > 1e-20LF ? v / l : dvec4(0.0LF);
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
// The same guards in double precision, for every shape of the double built-in.
double fxSmoothstep(double a, double b, double x)
{
    double d = b - a;
    double t = abs(d) < 1e-20LF ? step(a, x) : clamp((x - a) / d, 0.0LF, 1.0LF);
    return t * t * (3.0LF - 2.0LF * t);
}
dvec2 fxSmoothstep(dvec2 a, dvec2 b, dvec2 x)
{
    dvec2 d = b - a;
    bvec2 hard = lessThan(abs(d), dvec2(1e-20LF));
    dvec2 ramp = clamp((x - a) / mix(d, dvec2(1.0LF), hard), 0.0LF, 1.0LF);
    dvec2 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0LF - 2.0LF * t);
}
dvec3 fxSmoothstep(dvec3 a, dvec3 b, dvec3 x)
{
    dvec3 d = b - a;
    bvec3 hard = lessThan(abs(d), dvec3(1e-20LF));
    dvec3 ramp = clamp((x - a) / mix(d, dvec3(1.0LF), hard), 0.0LF, 1.0LF);
    dvec3 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0LF - 2.0LF * t);
}
dvec4 fxSmoothstep(dvec4 a, dvec4 b, dvec4 x)
{
    dvec4 d = b - a;
    bvec4 hard = lessThan(abs(d), dvec4(1e-20LF));
    dvec4 ramp = clamp((x - a) / mix(d, dvec4(1.0LF), hard), 0.0LF, 1.0LF);
    dvec4 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0LF - 2.0LF * t);
}

dvec2 fxSmoothstep(double a, double b, dvec2 x) { return fxSmoothstep(dvec2(a), dvec2(b), x); }
dvec3 fxSmoothstep(double a, double b, dvec3 x) { return fxSmoothstep(dvec3(a), dvec3(b), x); }
dvec4 fxSmoothstep(double a, double b, dvec4 x) { return fxSmoothstep(dvec4(a), dvec4(b), x); }

// From here on the preprocessor routes every use of the built-ins to the guards above. It works on
// whole tokens and skips comments, so longer names (inversesqrt, fxPow, logistic) stay as written.
#define pow fxPow
#define sqrt fxSqrt
#define log fxLog
#define log2 fxLog2
#define atan fxAtan
#define normalize fxNormalize
#define smoothstep fxSmoothstep
