// One 32 x 32 tile per piece in a grid of DEBRIS_ATLAS_COLUMNS x DEBRIS_ATLAS_ROWS. A piece born this
// frame gets the patch of the effect picture it was cut from; every other tile is carried over
// unchanged. The layer puts the version line and the grid's defines in front.
in vec2 uv;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;
out vec4 fragColor;

void main()
{
    vec2 grid = vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS));
    vec2 tile = clamp(floor(uv * grid), vec2(0.0), grid - 1.0);
    int index = int(tile.y) * DEBRIS_ATLAS_COLUMNS + int(tile.x);
    vec4 S2 = texelFetch(s2Tex, ivec2(index, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * grid) * 2.0 - 1.0;
    vec2 birth = texelFetch(s0Tex, ivec2(index, 0), 0).xy;
    fragColor = textureLod(fxTex, birth + loc * S2.r * vec2(1.0 / max(aspect, 1e-4), 1.0), 0.0);
}
