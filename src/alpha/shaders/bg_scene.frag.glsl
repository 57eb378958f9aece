// The scene-change state, one texel: seconds of re-learning left. Most of the frame changing at once
// (a light cue the gain cannot follow) starts a short re-learn of the plate. The change arrives as
// the last level of its reduction, changeSize texels (at most 8 x 8), meant here as the reduction's
// last pass would.
uniform sampler2D changeTex;
uniform ivec2 changeSize;
uniform sampler2D prevScene;
uniform float dt;
uniform float learnedBefore;

void main()
{
    vec4 sum = vec4(0.0);
    float count = 0.0;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            if (x < changeSize.x && y < changeSize.y) {
                sum += texelFetch(changeTex, ivec2(x, y), 0);
                count += 1.0;
            }
        }
    }
    float changed = count > 0.0 ? sum.r / count : 0.0;
    float left = max(texelFetch(prevScene, ivec2(0), 0).r - dt, 0.0);
    if (learnedBefore > 0.5 && changed > 0.6) {
        left = 0.5;
    }
    fragColor = vec4(left, changed, 0.0, 1.0);
}
