
// The pre-pass target is a float target and must stay finite. clamp() leaves NaN undefined, so NaN
// (all exponent bits set, a mantissa) becomes 0 first; infinities clamp.
void main()
{
    vec4 v = fxPre(i_uv / maxUV);
    bvec4 nan = greaterThan(floatBitsToUint(v) & uvec4(0x7fffffffu), uvec4(0x7f800000u));
    fragColor = clamp(mix(v, vec4(0.0), nan), vec4(-65000.0), vec4(65000.0));
}
