#version 410 core
// Which texels changed between two successive stabilised frames (1 or 0), for the motion reveal's
// neighbourhood count: worked out once per texel instead of once for each of its nine neighbours.
// At the stabilised input's resolution, so each fragment is one texel.
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float thr;
out vec4 fragColor;

float lumaOf(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(curTex, p, 0);
    vec4 q = texelFetch(prevTex, p, 0);
    float d = max(abs(lumaOf(c.rgb) - lumaOf(q.rgb)), 0.8 * abs(c.a - q.a));
    fragColor = vec4(d >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
