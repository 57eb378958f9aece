// Foreground against the clean plate (plateForeground). The second output marks change for the
// scene-change test.
layout(location = 1) out vec4 changeTerm;

void main()
{
    float fg = plateForeground(straightColour(workingInput()), texelFetch(plateTex, ivec2(gl_FragCoord.xy), 0));
    fragColor = vec4(safeMatte(fg), 0.0, 0.0, 1.0);
    changeTerm = vec4(step(0.5, fg), 0.0, 0.0, 1.0);
}
