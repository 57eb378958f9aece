// What every stage of a frame reads: the settings copied from the parameters once per frame, and the
// frame's picture, sizes, time step and the host's bindings.
#pragma once

#include <GL/glew.h>

#include "alpha/AlphaPrograms.h"
#include "gl/Pass.h"
#include "gl/ScreenQuad.h"

namespace alpha {

enum class Mode { Person = 0, Background = 1, Key = 2 };
enum class View { CutOut = 0, Matte = 1, Overlay = 2 };
enum class ModelChoice { Auto = 0, Square = 1, Landscape = 2 };
enum class KeyColour { Green = 0, Blue = 1, Custom = 2 };

struct AlphaSettings {
    Mode mode = Mode::Person;
    View view = View::CutOut;
    ModelChoice model = ModelChoice::Auto;
    float regionX = 0.5f, regionY = 0.5f, regionSize = 1.0f;
    float follow = 0.0f;
    bool learnPressed = false;
    float learnTime = 2.0f;
    float adapt = 0.5f;
    float lightComp = 1.0f;
    float shadow = 0.5f;
    KeyColour keyColour = KeyColour::Green;
    float keyHue = 1.0f / 3.0f;
    float similarity = 0.4f;
    float keySoftness = 0.3f;
    float despill = 0.7f;
    float refine = 1.0f;
    float smooth = 0.5f;
    float grow = 0.0f;
    float feather = 0.0f;
    float threshold = 0.5f;
    float softness = 1.0f;
    bool invert = false;

    // Radians that bring the key hue onto green in the chroma plane.
    float KeyTurn() const;
};

struct AlphaFrame {
    // What every pass of a frame draws with; the picture and the sizes are set after.
    AlphaFrame(const fxgl::HostBindings& hostBindings, const fxgl::ScreenQuad& screenQuad, AlphaPrograms& programSet,
               const AlphaSettings& frameSettings)
        : host(&hostBindings), quad(&screenQuad), programs(&programSet), settings(&frameSettings) {}

    const fxgl::HostBindings* host = nullptr;
    const fxgl::ScreenQuad* quad = nullptr;
    AlphaPrograms* programs = nullptr;
    const AlphaSettings* settings = nullptr;
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;
    int inputWidth = 1, inputHeight = 1;
    // The size the mattes are worked at before the output refines them at the host's size.
    int workWidth = 1, workHeight = 1;
    // Seconds since the last frame, 0..0.25.
    float dt = 0.0f;

    fxgl::ShaderProgram& operator[](Program program) const { return (*programs)[program]; }
};

// The working size for a picture: half of it, and at most 640 on its long side (the output stage
// gives the edges back at full size).
void WorkSize(int width, int height, int* workWidth, int* workHeight);
// The picture texels per working texel where a pass at the working size may fetch one texel of the
// picture for each instead of a filtered lookup (a whole, odd number of them across and down), else 0.
int InputTexelStep(int inputWidth, int inputHeight, int workWidth, int workHeight);

// A per-frame rate from one given for 60 frames per second: the fraction of the way a value moves
// in dt seconds when it moves rate60 of the way in each 1/60 s.
float RatePerSecond(float rate60, float dt);

// Binds the picture for a pass of a program that includes the shared preamble.
void BindInput(fxgl::PassScope& pass, const AlphaFrame& frame, int unit = 0);

}  // namespace alpha
