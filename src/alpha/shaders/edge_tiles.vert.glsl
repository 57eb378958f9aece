#version 410 core
// Vertex stage of the output's parts drawn as tiles: one instance per tile of the output, its quad
// over the tile where the tile is of the part's kind, outside the view elsewhere. The tiles share
// their corners exactly, so each pixel is drawn by one of them.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform sampler2D tileTex;
uniform ivec2 tiles;
uniform float tilePixels;
// One output pixel in uv.
uniform vec2 pixelUV;
// The part's kind of tile, as the output's OUTPUT_PART: 1 flat, 2 edge, 3 matte 0, 4 matte 1.
uniform int tileKind;
out vec2 uv;

void main()
{
    ivec2 tile = ivec2(gl_InstanceID % tiles.x, gl_InstanceID / tiles.x);
    // Whether any texel the tile reaches is on an edge, then its smallest and largest toned matte.
    vec4 reach = texelFetch(tileTex, tile, 0);
    int kind = reach.x > 0.001 ? 2 : (reach.z <= 0.0 ? 3 : (reach.y >= 1.0 ? 4 : 1));
    uv = clamp((vec2(tile) + vUV) * tilePixels * pixelUV, vec2(0.0), vec2(1.0));
    gl_Position = kind == tileKind ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
}
