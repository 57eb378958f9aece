// Enlarges the debris layer's render-size picture to the host's viewport with the framework's own
// filter for the reduced-size main pass: bilinear filtering of src does the scaling.
in vec2 uv;
uniform sampler2D src;
out vec4 fragColor;

void main()
{
    fragColor = texture(src, uv);
}
