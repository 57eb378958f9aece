// The guided filter's local linear model, matte = a1 * I1 + a2 * I2 + b, from the box means of its
// inputs (the rows' means, averaged here down a column of the box); eps keeps flat parts of the
// picture from amplifying noise into the matte.
uniform sampler2D meansTex;
uniform sampler2D productsTex;
uniform int radius;
uniform float eps;

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    int last = textureSize(meansTex, 0).y - 1;
    vec4 m = vec4(0.0);
    vec4 q = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        ivec2 p = ivec2(here.x, clamp(here.y + i, 0, last));
        m += texelFetch(meansTex, p, 0);
        q += texelFetch(productsTex, p, 0);
    }
    m /= float(2 * radius + 1);
    q /= float(2 * radius + 1);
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
