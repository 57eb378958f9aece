// The guided filter's inputs at the matte's size: the guide (I1, I2), the matte p and the products
// whose means give the guide's covariance and its covariance with the matte.
layout(location = 1) out vec4 products;
uniform sampler2D matteTex;

void main()
{
    vec2 I = guideAt(inputAt(uv), uv);
    float p = safeMatte(textureLod(matteTex, uv, 0.0).r);
    fragColor = vec4(I, p, I.x * I.x);
    products = vec4(I.y * I.y, I.x * I.y, I.x * p, I.y * p);
}
