#version 410 core
// Temporal smoothing of the mask field: small keying noise is averaged, large changes are taken at once.
in vec2 uv;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
out vec4 fragColor;

void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 k = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    // Until both halves of the pair hold a real field, prevTex is garbage.
    fragColor = warm > 0.5 ? mix(p, c, k) : c;
}
