// The smoothing of a raw matte made by a pass of its own (the network's).
uniform sampler2D currentMatte;

void main()
{
    float current = safeMatte(texelFetch(currentMatte, ivec2(gl_FragCoord.xy), 0).r);
    fragColor = vec4(smoothedMatte(current), 0.0, 0.0, 1.0);
}
