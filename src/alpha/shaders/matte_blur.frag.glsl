// One direction of a Gaussian blur of the matte (about three sigmas over the radius).
uniform sampler2D matteTex;
uniform vec2 texelStep;
uniform int radius;

void main()
{
    float sigma = max(float(radius) / 3.0, 0.5);
    float sum = 0.0;
    float weights = 0.0;
    for (int i = -24; i <= 24; i++) {
        if (abs(i) <= radius) {
            float w = exp(-0.5 * float(i * i) / (sigma * sigma));
            sum += texture(matteTex, uv + texelStep * float(i)).r * w;
            weights += w;
        }
    }
    fragColor = vec4(sum / weights, 0.0, 0.0, 1.0);
}
