// What each tile of the output (tilePixels square from the viewport's corner) needs to know before
// it is drawn: whether any working texel its pixels reach is on an edge, and the smallest and
// largest toned matte there, so a tile whose matte is 0 or 1 throughout is drawn without a lookup.
uniform sampler2D rangeTex;
// Working texels per output pixel.
uniform vec2 rangeScale;
uniform float tilePixels;

void main()
{
    ivec2 last = textureSize(rangeTex, 0) - ivec2(1);
    vec2 corner = floor(gl_FragCoord.xy) * tilePixels;
    // The texels the tile's pixel centres reach, and one more on each side against rounding.
    ivec2 first = clamp(ivec2((corner + 0.5) * rangeScale) - ivec2(1), ivec2(0), last);
    ivec2 final = clamp(ivec2((corner + vec2(tilePixels - 0.5)) * rangeScale) + ivec2(1), ivec2(0), last);
    float edge = 0.0;
    float lo = 1.0;
    float hi = 0.0;
    for (int y = first.y; y <= final.y; y++) {
        for (int x = first.x; x <= final.x; x++) {
            vec4 r = texelFetch(rangeTex, ivec2(x, y), 0);
            edge = max(edge, r.y - r.x);
            lo = min(lo, r.a);
            hi = max(hi, r.a);
        }
    }
    fragColor = vec4(edge, lo, hi, 1.0);
}
