// The output stage every mode ends in: temporal smoothing of the raw matte, the guided filter that
// lays the matte's edges onto the picture's at the host's size, grow or shrink, the outward
// feather, threshold, softness, invert and the view drawn into the host's framebuffer.
#pragma once

#include <GL/glew.h>

#include <algorithm>

#include "alpha/AlphaFrame.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"

namespace alpha {

class OutputStage {
public:
    // Box radius of the guided filter at the working size, and its regulariser (on brightness 0..1).
    static constexpr int kGuideRadius = 4;
    static constexpr float kGuideEps = 1e-3f;
    // Grow, shrink and feather reach at most this far, in working pixels.
    static constexpr int kMaxReach = 16;
    // The guided filter's sums are worked at a whole fraction of the working size, at most this long.
    static constexpr int kMaxGuideSide = 160;

    static void GuideSize(int workWidth, int workHeight, int* guideWidth, int* guideHeight);

    OutputStage() = default;
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    // Keeps the targets at this working size or makes them anew (the history then warms up again).
    bool Ensure(int workWidth, int workHeight);
    void Release();
    // Forgets the matte's history (a mode switch), keeping the targets.
    void Restart() { history.RestartWarmUp(); }

    // The frame's raw matte is blended into the history by the pass that makes it, a program with
    // the smoothing's text: it draws into HistoryTarget with BindSmoothing's textures and uniforms,
    // then Smoothed. hold, when not 0, is a one-texel texture whose red channel above 0 keeps the
    // history as it is this frame.
    const fxgl::RenderTarget& HistoryTarget() const { return history.Older(); }
    void BindSmoothing(fxgl::PassScope& pass, const AlphaFrame& frame, GLuint hold) const;
    void Smoothed() { history.Advance(); }
    // The smoothed matte of the last Smoothed, at the working size.
    const fxgl::RenderTarget& SmoothedMatte() const { return history.Newest(); }
    bool HasHistory() const { return history.WarmUpFramesLeft() < fxgl::PingPong::kWarmFrames; }
    // What the guide's second channel is made of: nothing (Person), the distance from the plate
    // (Background, with the plate and its gain texture), or the key's screen measure (Key, which is
    // also despilled).
    struct Guide {
        int mode = 0;
        GLuint plate = 0;
        GLuint gain = 0;
    };
    // Refines the smoothed matte and draws the view into the host's framebuffer at its viewport.
    void Draw(const AlphaFrame& frame, const Guide& guide);

    // Output pixels on a side of a tile the output is drawn by: a software rasteriser's own tile,
    // whose pixels it shades fastest when a quad covers it whole.
    static constexpr int kTilePixels = 64;

    // What the output pass reads besides the picture and the guide.
    struct OutputSources {
        GLuint coeffs = 0;   // the guided filter's coefficients, box-averaged
        GLuint range = 0;    // the matte's local smallest, largest and own value, and the last toned
        GLuint feather = 0;  // the feathered matte
        GLuint shaped = 0;   // the grown or shrunk matte
        GLuint tiles = 0;    // per tile of the output, what FindTiles found
        int workWidth = 1, workHeight = 1;  // the range's size
    };
    // For each tile of the output (the current viewport), whether the range (workWidth x workHeight)
    // has an edge where the tile's pixels reach and the smallest and largest toned matte there, into
    // target (TileCount of the viewport's size).
    static void FindTiles(const AlphaFrame& frame, GLuint range, int workWidth, int workHeight,
                          const fxgl::RenderTarget& target);
    static int TileCount(int pixels) { return (std::max(pixels, 1) + kTilePixels - 1) / kTilePixels; }
    // The output into the bound framebuffer at the current viewport, with the full program (one
    // pass) or the variant of these switches (its parts, most of them drawn by tiles as FindTiles
    // found them): the same pixels either way.
    static void DrawOutput(const AlphaFrame& frame, const Guide& guide, fxgl::ShaderProgram& program,
                           const OutputSources& sources, const OutputSwitches& switches);
    static void DrawOutput(const AlphaFrame& frame, const Guide& guide, OutputVariantPrograms& variant,
                           const OutputSources& sources, const OutputSwitches& switches);

private:
    // A separable pass in one direction (dx, dy a unit step in texels), from source into target.
    void Directional(const AlphaFrame& frame, Program program, const char* sampler, GLuint source,
                     const fxgl::RenderTarget& target, int dx, int dy, int radius, float grow = 0.0f);
    // The guide's textures and uniforms on units 4 and 5 of a pass that includes the guide's text.
    static void BindGuide(fxgl::PassScope& pass, const AlphaFrame& frame, const Guide& guide);
    // The colour a tile whose toned matte is 0 throughout shows in the view of these switches, where
    // it is one colour.
    static bool ClearColour(const OutputSwitches& switches, GLfloat colour[4]);
    // Fills the host's viewport of the bound framebuffer with colour, leaving the scissor as it was.
    static void ClearView(const AlphaFrame& frame, const GLfloat colour[4]);
    // The output's textures and uniforms on a pass of either program.
    static void BindOutput(fxgl::PassScope& pass, fxgl::ShaderProgram& program, const AlphaFrame& frame,
                           const Guide& guide, const OutputSources& sources, const OutputSwitches& switches);

    fxgl::PingPong history;
    fxgl::RenderTarget grown[2];
    // The guided filter's inputs averaged along rows (two colours), its coefficients and their box.
    fxgl::RenderTarget means, boxTemp;
    fxgl::RenderTarget coeffs, coeffMeans;
    fxgl::RenderTarget range, tiles, toned, feathered[2];
    int width = 0, height = 0;
    int guideWidth = 0, guideHeight = 0;
};

}  // namespace alpha
