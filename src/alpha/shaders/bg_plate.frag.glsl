// The clean plate (rgb) and its noise (a). While learning: the running mean and variance of the
// frames so far. Afterwards: a very slow update where the picture is background, so a person who
// stands still never fades in; a fast one for a short while after the scene changed at once.
uniform sampler2D matteTex;
uniform sampler2D sceneTex;
uniform float learnWeight;
uniform float adaptRate;
uniform float relearnRate;

void main()
{
    vec3 x = straightColour(workingInput());
    ivec2 here = ivec2(gl_FragCoord.xy);
    vec4 plate = texelFetch(plateTex, here, 0);
    if (learnWeight > 0.0) {
        vec3 mean = mix(plate.rgb, x, learnWeight);
        vec3 d = x - mean;
        float variance = mix(plate.a, dot(d, d) / 3.0, learnWeight);
        fragColor = vec4(mean, learnWeight >= 1.0 ? 0.0 : variance);
        return;
    }
    float gain = plateGain();
    bool relearning = texelFetch(sceneTex, ivec2(0), 0).r > 0.0;
    float background = 1.0 - safeMatte(texelFetch(matteTex, here, 0).r);
    float rate = relearning ? relearnRate : adaptRate * background;
    vec3 target = relearning ? x : clamp(x / gain, vec3(0.0), vec3(1.0));
    vec3 mean = mix(plate.rgb, target, rate);
    vec3 d = target - mean;
    fragColor = vec4(mean, mix(plate.a, dot(d, d) / 3.0, rate));
}
