// The network's person probability placed back over its region of the frame; 0 outside it. Drawn
// into the matte's history, smoothed there.
uniform sampler2D personTex;
uniform sampler2D regionTex;

void main()
{
    vec4 region = texelFetch(regionTex, ivec2(0), 0);
    vec2 inRegion = (uv - region.xy) / max(region.zw - region.xy, vec2(1e-4));
    bool inside = all(greaterThanEqual(inRegion, vec2(0.0))) && all(lessThanEqual(inRegion, vec2(1.0)));
    float p = inside ? textureLod(personTex, inRegion, 0.0).r : 0.0;
    fragColor = vec4(smoothedMatte(safeMatte(p)), 0.0, 0.0, 1.0);
}
