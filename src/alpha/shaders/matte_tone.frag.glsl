// The refined matte at the working size with threshold and softness, the start of the feather.
uniform sampler2D coeffTex;
uniform sampler2D rangeTex;
uniform float refine;

void main()
{
    vec3 range = texelFetch(rangeTex, ivec2(gl_FragCoord.xy), 0).rgb;
    float m = range.z;
    // A loop, not an if, as in the output pass: skipped where no pixel of a block is on an edge.
    int edge = refine > 0.0 && range.y - range.x > 0.002 ? 1 : 0;
    for (int i = 0; i < edge; i++) {
        vec3 ab = textureLod(coeffTex, uv, 0.0).rgb;
        m = mix(m, clamp(dot(ab.xy, guideAt(inputAt(uv), uv)) + ab.z, range.x, range.y), refine);
    }
    fragColor = vec4(toneMatte(safeMatte(m)), 0.0, 0.0, 1.0);
}
