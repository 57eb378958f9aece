#version 410 core
// Vertex stage of the output's edge tiles: one instance per tile of the working matte, its quad
// over the tile (and one pixel around it) where the tile holds an edge, outside the view elsewhere.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform sampler2D tileTex;
uniform ivec2 tiles;
// A tile's size and one output pixel, in uv.
uniform vec2 tileUV;
uniform vec2 pixelUV;
out vec2 uv;

void main()
{
    ivec2 tile = ivec2(gl_InstanceID % tiles.x, gl_InstanceID / tiles.x);
    // The tile's mean largest value above its mean smallest: some texel of it is on an edge.
    vec4 means = texelFetch(tileTex, tile, 0);
    bool edge = means.g > means.r;
    uv = clamp((vec2(tile) + vUV) * tileUV + (vUV * 2.0 - 1.0) * pixelUV, vec2(0.0), vec2(1.0));
    gl_Position = edge ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 0.0, 1.0);
}
