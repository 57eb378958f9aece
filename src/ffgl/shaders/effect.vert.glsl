#version 410 core
// Vertex stage of the composed effect programs: i_uv spans only the part of the host texture the picture covers.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
out vec2 i_uv;

void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
