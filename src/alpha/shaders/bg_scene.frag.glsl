// The scene-change state, one texel: seconds of re-learning left. Most of the frame changing at once
// (a light cue the gain cannot follow) starts a short re-learn of the plate.
uniform sampler2D changeTex;
uniform sampler2D prevScene;
uniform float dt;
uniform float learnedBefore;

void main()
{
    float changed = texelFetch(changeTex, ivec2(0), 0).r;
    float left = max(texelFetch(prevScene, ivec2(0), 0).r - dt, 0.0);
    if (learnedBefore > 0.5 && changed > 0.6) {
        left = 0.5;
    }
    fragColor = vec4(left, changed, 0.0, 1.0);
}
