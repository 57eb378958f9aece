// Terms of the picture's brightness against the plate's, over what the last frame called background,
// for the global gain that follows light cues and auto-exposure.
uniform sampler2D plateTex;
uniform sampler2D prevMatte;
uniform float warm;

void main()
{
    float w = 1.0 - warm * safeMatte(texture(prevMatte, uv).r);
    float picture = lumaOf(straightColour(inputAt(uv)));
    float plate = lumaOf(texture(plateTex, uv).rgb);
    fragColor = vec4(picture * w, plate * w, w, 1.0);
}
