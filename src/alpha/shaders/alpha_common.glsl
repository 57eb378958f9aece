// Shared by every pass of the effect. The picture arrives premultiplied; inputAt samples it in 0..1
// over its visible part, whatever the host texture's allocated size.
layout(location = 0) out vec4 fragColor;
in vec2 uv;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

vec4 inputAt(vec2 p)
{
    // Level 0 explicitly: no texture here has mipmaps, and no lookup then needs derivatives, which
    // are undefined inside a branch that neighbouring pixels do not take.
    return textureLod(inputTexture, clamp(p, vec2(0.0), vec2(1.0)) * maxUV, 0.0);
}

// The picture at this working texel. With INPUT_TEXEL defined in front of the text the picture is
// inputStep texels (odd) per working texel across and down: each working texel's centre is then the
// centre of the middle texel of its block, where the filtered lookup blends nothing in, and one fetch
// (far cheaper on a software rasteriser) finds the same value.
#ifdef INPUT_TEXEL
uniform int inputStep;

vec4 workingInput()
{
    return texelFetch(inputTexture, ivec2(gl_FragCoord.xy) * inputStep + ivec2(inputStep / 2), 0);
}
#else
vec4 workingInput()
{
    return inputAt(uv);
}
#endif

// Straight colour of a premultiplied texel; black where it is fully transparent.
vec3 straightColour(vec4 c)
{
    return c.a > 1e-4 ? clamp(c.rgb / c.a, vec3(0.0), vec3(1.0)) : vec3(0.0);
}

float lumaOf(vec3 c)
{
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// Turns a colour about the grey axis by the angle whose cosine and sine are turn: the chroma plane
// rotates, brightness stays. A positive angle moves blue towards green and green towards red.
vec3 turnHue(vec3 c, vec2 turn)
{
    const float k = 0.57735027;
    vec3 axisCross = k * vec3(c.g - c.b, c.b - c.r, c.r - c.g);
    float along = k * (c.r + c.g + c.b);
    return c * turn.x + axisCross * turn.y + vec3(k * along) * (1.0 - turn.x);
}

// A matte value that is always a number in 0..1, whatever reached it.
float safeMatte(float m)
{
    return (m >= 0.0 && m <= 1.0) ? m : (m > 1.0 ? 1.0 : 0.0);
}

// Threshold and softness: the matte's ramp, centred on the threshold, as wide as the softness.
uniform float threshold;
uniform float softness;

float toneMatte(float m)
{
    return clamp((m - threshold) / max(softness, 1e-3) + 0.5, 0.0, 1.0);
}
