// Terms of the picture's brightness against the plate's, over what the last frame called background,
// for the global gain that follows light cues and auto-exposure.
uniform sampler2D plateTex;
uniform sampler2D prevMatte;
uniform float warm;

void main()
{
    float w = 1.0 - warm * safeMatte(textureLod(prevMatte, uv, 0.0).r);
    float picture = lumaOf(straightColour(inputAt(uv)));
    float plate = lumaOf(textureLod(plateTex, uv, 0.0).rgb);
    fragColor = vec4(picture * w, plate * w, w, 1.0);
}
