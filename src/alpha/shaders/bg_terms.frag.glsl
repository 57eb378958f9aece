// Terms of the picture's brightness against the plate's, over what the last frame called background,
// for the global gain that follows light cues and auto-exposure, at a fraction of the working size.
uniform sampler2D plateTex;
uniform sampler2D prevMatte;
uniform float warm;

void main()
{
    // A sample of the working-size textures, unfiltered: the terms are only ever summed.
    ivec2 at = ivec2(uv * vec2(textureSize(plateTex, 0)));
    float w = 1.0 - warm * safeMatte(texelFetch(prevMatte, at, 0).r);
    float picture = lumaOf(straightColour(inputAt(uv)));
    float plate = lumaOf(texelFetch(plateTex, at, 0).rgb);
    fragColor = vec4(picture * w, plate * w, w, 1.0);
}
