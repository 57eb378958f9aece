#version 410 core
// Vertex stage of the output's parts drawn as tiles: one instance per tile of the working matte,
// its quad over the tile where the tile is of the part's kind, outside the view elsewhere. The
// edge tiles, drawn last, reach one pixel further, over any pixel a neighbour's quad took.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform sampler2D tileTex;
uniform ivec2 tiles;
// The part's kind of tile, as the output's OUTPUT_PART: 1 flat, 2 edge, 3 matte 0, 4 matte 1.
uniform int tileKind;
// A tile's size and one output pixel, in uv.
uniform vec2 tileUV;
uniform vec2 pixelUV;
out vec2 uv;

void main()
{
    ivec2 tile = ivec2(gl_InstanceID % tiles.x, gl_InstanceID / tiles.x);
    // The tile's mean largest value above its mean smallest: some texel of it is on an edge. A
    // tile without one holds one value, toned in alpha.
    vec4 means = texelFetch(tileTex, tile, 0);
    int kind = means.g > means.r ? 2 : (means.a <= 0.0 ? 3 : (means.a >= 1.0 ? 4 : 1));
    vec2 margin = kind == 2 ? (vUV * 2.0 - 1.0) * pixelUV : vec2(0.0);
    uv = clamp((vec2(tile) + vUV) * tileUV + margin, vec2(0.0), vec2(1.0));
    gl_Position = kind == tileKind ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
}
