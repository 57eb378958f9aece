// The guided filter's inputs at its own size, averaged along a row of its box: the guide (I1, I2),
// the matte p and the products whose means give the guide's covariance and its covariance with the
// matte. Each tap is worked from the picture and the matte themselves, so no pass has to store them.
layout(location = 1) out vec4 products;
uniform sampler2D matteTex;
uniform int radius;
// One texel of the target, in uv.
uniform float texelWidth;

void main()
{
    vec4 sum = vec4(0.0);
    vec4 sum2 = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        // Held at the centres of the outer columns, as a box over a texture clamped at its edge.
        vec2 p = vec2(clamp(uv.x + float(i) * texelWidth, 0.5 * texelWidth, 1.0 - 0.5 * texelWidth), uv.y);
        vec2 I = guideAt(inputAt(p), p);
        float m = safeMatte(textureLod(matteTex, p, 0.0).r);
        sum += vec4(I, m, I.x * I.x);
        sum2 += vec4(I.y * I.y, I.x * I.y, I.x * m, I.y * m);
    }
    float n = float(2 * radius + 1);
    fragColor = sum / n;
    products = sum2 / n;
}
