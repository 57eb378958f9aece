// The network's input: the region of the picture, stretched over the model's size.
uniform sampler2D regionTex;

void main()
{
    vec4 r = texelFetch(regionTex, ivec2(0), 0);
    fragColor = inputAt(mix(r.xy, r.zw, uv));
}
