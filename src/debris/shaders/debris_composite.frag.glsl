// The final picture at the render size: the effect picture with the layers the pieces were blended
// into (debris_draw.frag.glsl). Behind it the back layer over its glow over the floor shadow; in
// front of it the front layer over its glow. A glow's coverage is its brightest channel.
in vec2 uv;
uniform sampler2D fxTex;
uniform sampler2D frontTex;
uniform sampler2D backTex;
uniform sampler2D glowFrontTex;
uniform sampler2D glowBackShadowTex;
uniform vec2 viewOrigin;  // where the viewport starts in the framebuffer drawn into
out vec4 fragColor;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy - viewOrigin);
    vec4 f = textureLod(fxTex, uv, 0.0);
    vec4 front = texelFetch(frontTex, texel, 0);
    vec4 back = texelFetch(backTex, texel, 0);
#ifdef DEBRIS_NO_FRONT_GLOW
    // The layer holds zeros: what it would add is nothing, and a broken layer above it falls back
    // to the effect picture as well without it.
    vec3 glowF = vec3(0.0);
#else
    vec3 glowF = texelFetch(glowFrontTex, texel, 0).rgb;
#endif
    vec4 glowBackShadow = texelFetch(glowBackShadowTex, texel, 0);
    vec3 glowB = glowBackShadow.rgb;
    float floorShadow = glowBackShadow.a;

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    // A broken piece state must not blank the frame: fall back to the effect picture.
    if (any(isnan(o)) || any(isinf(o))) {
        o = f;
    }
    // Always a valid premultiplied colour, whatever the glow added.
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
