// Where the last frame's matte has the person: each pixel of the person as a box of itself, the rest
// as an empty box, for the bounds reduction.
uniform sampler2D matteTex;

void main()
{
    bool person = textureLod(matteTex, uv, 0.0).r > 0.5;
    fragColor = person ? vec4(uv, uv) : vec4(2.0, 2.0, -1.0, -1.0);
}
