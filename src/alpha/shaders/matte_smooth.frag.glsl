// Temporal smoothing of the matte: small changes (flicker, noise) blend slowly into the history,
// large ones (a moving person) come through at once, so the matte never trails the picture. While
// the scene re-learns, the history holds.
uniform sampler2D currentMatte;
uniform sampler2D previousMatte;
uniform sampler2D holdTex;
uniform float keep;
uniform float warm;
uniform float useHold;

void main()
{
    float current = safeMatte(textureLod(currentMatte, uv, 0.0).r);
    float previous = safeMatte(textureLod(previousMatte, uv, 0.0).r);
    float hold = useHold * warm * step(1e-6, texelFetch(holdTex, ivec2(0), 0).r);
    float k = warm * keep * (1.0 - smoothstep(0.3, 0.7, abs(current - previous)));
    fragColor = vec4(mix(mix(current, previous, k), previous, hold), 0.0, 0.0, 1.0);
}
