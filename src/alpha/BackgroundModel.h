// Mode "Background", for a fixed camera: a clean plate of the empty stage learned over Learn_Time
// seconds (on the Learn trigger, and by itself from the first frames), the frame's global gain
// against it, a chromaticity shadow test, speck clean-up, a very slow update of the plate where the
// picture is background and a short re-learn when most of the frame changes at once. Everything
// stays on the GPU: the gain and the scene-change state are one-texel textures the passes read.
#pragma once

#include <GL/glew.h>

#include "alpha/AlphaFrame.h"
#include "alpha/OutputStage.h"
#include "alpha/Reduction.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"

namespace alpha {

class BackgroundModel {
public:
    // The plate moves this much of the way per 1/60 s where it is background with Adapt at 1
    // (about four seconds' time constant), and this much while re-learning after a scene change.
    static constexpr float kAdaptRate60 = 0.004f;
    static constexpr float kRelearnRate60 = 0.15f;
    // The gain's terms are a mean over the picture: a quarter of the working size each way has
    // plenty of samples for it.
    static constexpr int kTermsDivisor = 4;

    BackgroundModel() = default;
    BackgroundModel(const BackgroundModel&) = delete;
    BackgroundModel& operator=(const BackgroundModel&) = delete;

    // Keeps the targets at this working size or makes them anew, which forgets the plate.
    bool Ensure(int workWidth, int workHeight);
    void Release();

    // Starts learning the plate from this frame on (the Learn trigger).
    void StartLearning() { learning = true, learnedFrames = 0, learnedSeconds = 0.0f; }
    // True once a plate was learned; until then the picture passes through.
    bool HasPlate() const { return hasPlate; }

    // The frame's matte (working size) against the plate, smoothed into output's history as it is
    // made, and the plate updated with this frame where that matte says background.
    void Run(const AlphaFrame& frame, OutputStage& output);
    // One texel: red above 0 while the plate re-learns after a scene change.
    GLuint SceneState() const { return scene.Newest().Texture(); }
    // The plate as this frame updated it, and the frame's gain terms (one texel).
    GLuint Plate() const { return plate.Newest().Texture(); }
    GLuint Gain() const { return gain.Texture(); }

private:
    fxgl::PingPong plate;
    fxgl::PingPong scene;
    fxgl::RenderTarget terms, matte, rowMeans;
    Reduction termsReduction, changeReduction;
    fxgl::RenderTarget gain, change;
    int width = 0, height = 0;
    bool learning = true;
    bool hasPlate = false;
    int learnedFrames = 0;
    float learnedSeconds = 0.0f;
};

}  // namespace alpha
