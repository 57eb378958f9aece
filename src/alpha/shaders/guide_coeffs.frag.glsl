// The guided filter's local linear model, matte = a1 * I1 + a2 * I2 + b, from the box means of its
// inputs (the rows' means, averaged here down a column of the box); eps keeps flat parts of the
// picture from amplifying noise into the matte. With COEFF_BOX defined in front of the text the
// pass also takes the coefficients' own box mean, worked at each texel of the box: at a radius of
// a texel or two that costs less than the two passes it replaces.
uniform sampler2D meansTex;
uniform sampler2D productsTex;
uniform int radius;
uniform float eps;

vec4 coeffsAt(ivec2 here, ivec2 last)
{
    vec4 m = vec4(0.0);
    vec4 q = vec4(0.0);
    for (int i = -radius; i <= radius; i++) {
        ivec2 p = ivec2(here.x, clamp(here.y + i, 0, last.y));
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
    return vec4(a1, a2, m.z - a1 * m.x - a2 * m.y, 1.0);
}

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(meansTex, 0) - ivec2(1);
#ifdef COEFF_BOX
    // Rows first, then down the column, each divided as the two directional passes divide.
    float n = float(2 * radius + 1);
    vec4 sum = vec4(0.0);
    for (int y = -radius; y <= radius; y++) {
        vec4 row = vec4(0.0);
        for (int x = -radius; x <= radius; x++) {
            row += coeffsAt(clamp(here + ivec2(x, y), ivec2(0), last), last);
        }
        sum += row / n;
    }
    fragColor = sum / n;
#else
    fragColor = coeffsAt(here, last);
#endif
}
