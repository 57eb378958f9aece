#pragma once

#include "hostkit/Image.h"

#include <string>
#include <vector>

// Built-in test pictures, generated in code so that rendering needs no input file.
// "figure": a performer-like figure over a transparent background (straight RGBA, alpha is its
//           matte) that walks right, stops, waves its arms, walks back and stands, in a 5 s loop.
// "stage":  the figure's loop on a stage, opaque: a textured back wall and a wooden floor with a
//           soft shadow under the figure, as a camera sees a performer (no alpha to help).
// "still":  an opaque picture with fine detail, skin-like tones, pure primaries and secondaries,
//           and grey ramps.
// Every pixel is a pure function of (kind, size, time): the same frame always gives the same picture.
class DemoScene {
public:
    enum class Kind { Figure, Still, Stage };

    static constexpr const char* kPrefix = "demo:";
    static constexpr double kFigureLoopSeconds = 5.0;

    // "demo:figure", "demo:stage" or "demo:still"; false with a message listing the scenes for anything else.
    static bool Parse(const std::string& source, Kind* kind, std::string* error);
    static bool IsDemoSource(const std::string& source);
    static std::vector<std::string> Names();
    static std::string Name(Kind kind);

    static int DefaultWidth(Kind kind);
    static int DefaultHeight(Kind kind);

    // The scene at the given time in seconds (the still ignores it).
    static Image Render(Kind kind, int width, int height, double seconds);
    static Image RenderFigure(int width, int height, double seconds);
    static Image RenderStill(int width, int height);
    static Image RenderStage(int width, int height, double seconds);
    // Whether the scene moves (and so loops every kFigureLoopSeconds).
    static bool Moves(Kind kind) { return kind != Kind::Still; }
};
