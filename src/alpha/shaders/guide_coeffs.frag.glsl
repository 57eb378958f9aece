// The guided filter's local linear model, matte = a1 * I1 + a2 * I2 + b, from the box means of its
// inputs; eps keeps flat parts of the picture from amplifying noise into the matte.
uniform sampler2D meansTex;
uniform sampler2D productsTex;
uniform float eps;

void main()
{
    vec4 m = textureLod(meansTex, uv, 0.0);
    vec4 q = textureLod(productsTex, uv, 0.0);
    float v11 = m.w - m.x * m.x + eps;
    float v22 = q.x - m.y * m.y + eps;
    float v12 = q.y - m.x * m.y;
    float c1 = q.z - m.x * m.z;
    float c2 = q.w - m.y * m.z;
    float det = max(v11 * v22 - v12 * v12, 1e-12);
    float a1 = (v22 * c1 - v12 * c2) / det;
    float a2 = (v11 * c2 - v12 * c1) / det;
    fragColor = vec4(a1, a2, m.z - a1 * m.x - a2 * m.y, 1.0);
}
