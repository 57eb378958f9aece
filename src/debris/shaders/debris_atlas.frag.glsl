#version 410 core
// One 32 x 32 tile per piece in a 12 x 8 grid. A piece born this frame gets the patch of the effect
// picture it was cut from; every other tile is carried over unchanged.
in vec2 uv;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;
out vec4 fragColor;

void main()
{
    vec2 grid = vec2(12.0, 8.0);
    vec2 tile = clamp(floor(uv * grid), vec2(0.0), grid - 1.0);
    int index = int(tile.y) * 12 + int(tile.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(index, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * grid) * 2.0 - 1.0;
    vec2 birth = texelFetch(s0Tex, ivec2(index, 0), 0).xy;
    fragColor = textureLod(fxTex, birth + loc * S2.r * vec2(1.0 / max(aspect, 1e-4), 1.0), 0.0);
}
