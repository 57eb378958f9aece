// Colour key: how far the picture is from the screen colour. The chroma plane is turned so that the
// key hue lies on green; the screen measure (green over the larger of red and blue) is divided by
// green, so a darker or brighter part of an unevenly lit screen measures the same. Drawn into the
// matte's history, smoothed there.
uniform vec2 keyTurn;
uniform float similarity;
uniform float keySoftness;

void main()
{
    vec3 c = turnHue(straightColour(workingInput()), keyTurn);
    float screen = (c.g - max(c.r, c.b)) / max(c.g, 0.04);
    // More similarity takes paler colours of the screen's hue in; softness widens the ramp below.
    float hi = mix(0.6, 0.05, similarity);
    float lo = hi - max(keySoftness * 0.5, 1e-3);
    fragColor = vec4(smoothedMatte(safeMatte(1.0 - smoothstep(lo, hi, screen))), 0.0, 0.0, 1.0);
}
