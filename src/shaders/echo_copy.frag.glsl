#version 410 core
// Echo capture: the visible part of the input, unchanged, into one history slot.
in vec2 uv;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
out vec4 fragColor;

void main()
{
    fragColor = textureLod(inputTexture, uv * maxUV, 0.0);
}
