// One direction of a box mean of two four-channel textures (the second output is dropped where the
// target has one colour).
layout(location = 1) out vec4 second;
uniform sampler2D source;
uniform sampler2D source2;
uniform vec2 texelStep;
uniform int radius;

void main()
{
    vec4 sum = vec4(0.0);
    vec4 sum2 = vec4(0.0);
    for (int i = -8; i <= 8; i++) {
        if (abs(i) <= radius) {
            vec2 p = uv + texelStep * float(i);
            sum += texture(source, p);
            sum2 += texture(source2, p);
        }
    }
    fragColor = sum / float(2 * radius + 1);
    second = sum2 / float(2 * radius + 1);
}
