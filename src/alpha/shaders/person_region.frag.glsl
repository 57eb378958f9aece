// The region the network looks at (x0, y0, x1, y1 in the picture's uv), one texel: the VJ's region,
// moved by Follow towards a frame around the person of the last frames (with a margin, the model's
// aspect, at least a fifth of the picture tall), and eased there so the framing does not jump.
// The person's bounds as the last level of their reduction, boundsSize texels (at most 8 x 8; none
// where nobody is looked for), taken together here as the reduction's last pass would.
uniform sampler2D boundsTex;
uniform ivec2 boundsSize;
uniform sampler2D previousRegion;
uniform vec4 userRegion;
uniform float follow;
uniform float rate;
uniform float warm;
// The model's width over its height in pixels, and the picture's.
uniform float modelAspect;
uniform float pictureAspect;

vec4 frameAround(vec4 b)
{
    vec2 centre = 0.5 * (b.xy + b.zw);
    vec2 size = (b.zw - b.xy) * 1.3;
    // Tall enough for the person's height, and for their width at the model's aspect.
    float h = max(size.y, size.x * pictureAspect / modelAspect);
    h = clamp(h, 0.2, 1.0);
    float w = h * modelAspect / pictureAspect;
    if (w > 1.0) {
        h /= w;
        w = 1.0;
    }
    vec2 halfSize = 0.5 * vec2(w, h);
    centre = clamp(centre, halfSize, vec2(1.0) - halfSize);
    return vec4(centre - halfSize, centre + halfSize);
}

void main()
{
    vec4 b = vec4(2.0, 2.0, -1.0, -1.0);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            if (x < boundsSize.x && y < boundsSize.y) {
                vec4 v = texelFetch(boundsTex, ivec2(x, y), 0);
                b = vec4(min(b.xy, v.xy), max(b.zw, v.zw));
            }
        }
    }
    bool found = b.z >= b.x && b.w >= b.y;
    vec4 target = found ? mix(userRegion, frameAround(b), clamp(follow, 0.0, 1.0)) : userRegion;
    vec4 previous = texelFetch(previousRegion, ivec2(0), 0);
    fragColor = warm > 0.5 ? mix(previous, target, rate) : target;
}
