// One direction of a grow (largest value within the radius) or a shrink (smallest).
uniform sampler2D matteTex;
uniform vec2 texelStep;
uniform int radius;
uniform float grow;

void main()
{
    float m = texture(matteTex, uv).r;
    for (int i = -16; i <= 16; i++) {
        if (i == 0 || abs(i) > radius) {
            continue;
        }
        float v = texture(matteTex, uv + texelStep * float(i)).r;
        m = grow > 0.0 ? max(m, v) : min(m, v);
    }
    fragColor = vec4(m, 0.0, 0.0, 1.0);
}
