#version 410 core
// Enlarges the reduced-size main-pass picture; bilinear filtering of src does the scaling.
in vec2 uv;
uniform sampler2D src;
out vec4 fragColor;

void main()
{
    fragColor = texture(src, uv);
}
