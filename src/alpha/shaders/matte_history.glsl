// Temporal smoothing of the matte, in the pass that makes the frame's raw matte: small changes
// (flicker, noise) blend slowly into the history, large ones (a moving person) come through at once,
// so the matte never trails the picture. While the scene re-learns (MATTE_HOLDS defined in front of
// the text, the background's), the history holds.
uniform sampler2D previousMatte;
uniform sampler2D holdTex;
uniform float keep;
uniform float warm;
uniform float useHold;

float smoothedMatte(float current)
{
    float previous = safeMatte(texelFetch(previousMatte, ivec2(gl_FragCoord.xy), 0).r);
    float k = warm * keep * (1.0 - smoothstep(0.3, 0.7, abs(current - previous)));
#ifdef MATTE_HOLDS
    float hold = useHold * warm * step(1e-6, texelFetch(holdTex, ivec2(0), 0).r);
    return mix(mix(current, previous, k), previous, hold);
#else
    return mix(current, previous, k);
#endif
}
