/*
 * Takes the newest smoothed matte and draws the finished picture from it: refined by a guided
 * filter, optionally grown, shrunk or feathered, then composed into the host's view. A matte
 * source fills the history first, with the inputs BindSmoothing gives its pass. Draw then works
 * out the range map and the filter's coefficients, shapes the matte and draws the output. Where a
 * specialised variant is ready, it draws in parts using the tile map from FindTiles; otherwise the
 * full program draws once. Ensure must have succeeded before Draw, whose passes share its targets.
 */
#include "alpha/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace alpha {

namespace {

// The shaders' turn of a colour about the grey axis by angle radians (Rodrigues' rotation).
void TurnHue(const float c[3], float angle, float out[3]) {
    // Each component of the unit grey axis, 1 over the root of 3. The cross product is colour by
    // axis, so a positive angle turns green towards red: (0, 1, 0) at 120 degrees gives (1, 0, 0).
    // Greys stay as they are.
    const float k = 0.57735027f;
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float cross[3] = {k * (c[1] - c[2]), k * (c[2] - c[0]), k * (c[0] - c[1])};
    const float along = k * (c[0] + c[1] + c[2]);
    for (int i = 0; i < 3; ++i) {
        out[i] = c[i] * cs + cross[i] * sn + k * along * (1.0f - cs);
    }
}

}  // namespace

// Divides both sides by one whole number, rounding up, so neither exceeds kMaxGuideSide and the
// aspect nearly holds. With a limit of 256, say, 640 x 360 has divisor 3 and becomes 214 x 120.
// The long side must be at least 1, or the divisor would be 0.
void OutputStage::GuideSize(int workWidth, int workHeight, int* guideWidth, int* guideHeight) {
    const int longSide = std::max(workWidth, workHeight);
    const int divisor = (longSide + kMaxGuideSide - 1) / kMaxGuideSide;
    *guideWidth = std::max(1, (workWidth + divisor - 1) / divisor);
    *guideHeight = std::max(1, (workHeight + divisor - 1) / divisor);
}

bool OutputStage::Ensure(int workWidth, int workHeight) {
    if (width == workWidth && height == workHeight && history.IsValid()) {
        return true;
    }
    Release();
    const unsigned w = static_cast<unsigned>(workWidth), h = static_cast<unsigned>(workHeight);
    // Mattes in 8 bits, which a software rasteriser filters much faster than floats. The guided
    // filter's sums subtract squares of means and need floats; its coefficients are smooth, so they
    // are worked at most kMaxGuideSide pixels on the long side.
    GuideSize(workWidth, workHeight, &guideWidth, &guideHeight);
    const unsigned gw = static_cast<unsigned>(guideWidth), gh = static_cast<unsigned>(guideHeight);
    // The tile map is not made here: it follows the host's view, not the working size, so Draw
    // makes it. The means target has two textures, read by the coefficient pass as means and
    // products.
    bool ok = history.Ensure(workWidth, workHeight, GL_RGBA8, true) && grown[0].Create(w, h, GL_RGBA8) &&
              grown[1].Create(w, h, GL_RGBA8) && range.Create(w, h, GL_RGBA8) &&
 toned.Create(w, h, GL_RGBA8) &&
              feathered[0].Create(w, h, GL_RGBA8) && feathered[1].Create(w, h, GL_RGBA8) &&
              means.Create(gw, gh, GL_RGBA32F, 2) && boxTemp.Create(gw, gh, GL_RGBA32F) &&
              coeffs.Create(gw, gh, GL_RGBA32F) &&
              coeffMeans.Create(gw, gh, GL_RGBA32F);
    if (!ok) {
        Release();
        return false;
    }
    width = workWidth;
    height = workHeight;
    return true;
}

void OutputStage::Release() {
    history.Release();
    for (fxgl::RenderTarget* target : {&grown[0], &grown[1], &boxTemp, &means, &coeffs, &coeffMeans, &range, &tiles,
                                       &toned, &feathered[0], &feathered[1]}) {
        target->Release();
    }
    // A zero size makes the next Ensure build everything again.
    width = height = guideWidth = guideHeight = 0;
}

// Gives a matte pass its temporal inputs on units 6 and 7, which the caller must leave free. The
// share kept is fitted to the time step: at 1/60 s, Smooth 0.5 keeps 0.425 and Smooth 0 keeps
// nothing.
void OutputStage::BindSmoothing(fxgl::PassScope& pass, const AlphaFrame& frame, GLuint hold) const {
    // Smooth 1 keeps 85 % of the history per 1/60 s where the matte barely changed.
    const float keep = 1.0f - RatePerSecond(1.0f - 0.85f * std::clamp(frame.settings->smooth, 0.0f, 1.0f), frame.dt);
    pass.Texture(6, "previousMatte", history.Newest());
    // Without a hold texture the history fills the unit, and useHold is 0.
    pass.Texture(7, "holdTex", hold ? hold : history.Newest().Texture());
    pass.Uniform("keep", keep);
    pass.Uniform("warm", history.WarmUniform());
    pass.Uniform("useHold", hold ? 1.0f : 0.0f);
}

// Runs one axis of a filter that is split in two, so callers pair a (1, 0) pass with a (0, 1)
// pass. Source and target must be different textures, because OpenGL leaves reading the texture
// being drawn to undefined.
void OutputStage::Directional(const AlphaFrame& frame, Program program, const char* sampler, GLuint source,
                              const fxgl::RenderTarget& target, int dx, int dy, int radius, float grow) {
    fxgl::PassScope pass(frame[program], &target, *frame.host);
    pass.Texture(0, sampler, source);
    glProgramUniform2i(frame[program].GetProgram(), frame[program].Location("direction"), static_cast<GLint>(dx),
                       static_cast<GLint>(dy));
    pass.UniformInt("radius", radius);
    pass.Uniform("grow", grow);
    if (program == Program::Blur) {
        // About three sigmas over the radius.
        static_assert(kMaxReach == 16, "the blur's text holds 17 weights");
        // The whole array is uploaded each time, with zeros past the reach, so no weight of an
        // earlier, wider blur stays in the program.
        GLfloat weights[kMaxReach + 1] = {};
        const int reach = std::clamp(radius, 0, kMaxReach);
        // The floor of 0.5 keeps the division below defined at reach 0; a reach of 16 gives a
        // sigma of about 5.3.
        const float sigma = std::max(static_cast<float>(reach) / 3.0f, 0.5f);
        float total = 0.0f;
        for (int i = 0; i <= reach; ++i) {
            weights[i] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
            // Every weight but the centre's serves both sides and so counts twice. At reach 1 the
            // raw weights 1 and 0.135 total 1.271 and become 0.787 and 0.107, which sum to 1 over
            // the three texels, so the blur keeps the matte's level.
            total += i == 0 ? weights[i] : 2.0f * weights[i];
        }
        for (int i = 0; i <= reach; ++i) {
            weights[i] /= total;
        }
        glProgramUniform1fv(frame[program].GetProgram(), frame[program].Location("weights"), kMaxReach + 1, weights);
    }
    pass.Draw(*frame.quad);
}

// Shared by the guide, tone and output passes, because a guided filter's coefficients only hold
// for the guide they were fitted to. It uses units 4 and 5; a missing plate or gain is filled by
// the input picture.
void OutputStage::BindGuide(fxgl::PassScope& pass, const AlphaFrame& frame, const Guide& guide) {
    pass.Texture(4, "plateTex", guide.plate ? guide.plate : frame.input);
    pass.Texture(5, "gainTex", guide.gain ? guide.gain : frame.input);
    const float turn = frame.settings->KeyTurn();
    pass.Uniform("keyTurn", std::cos(turn), std::sin(turn));
    pass.Uniform("lightComp", std::clamp(frame.settings->lightComp, 0.0f, 1.0f));
    pass.Uniform("shadow", std::clamp(frame.settings->shadow, 0.0f, 1.0f));
}

void OutputStage::Draw(const AlphaFrame& frame, const Guide& guide) {
    const AlphaSettings& s = *frame.settings;
    const GLuint matte = history.Newest().Texture();
    // The distance from the plate needs the plate; without it the guide is brightness alone.
    const int guideMode = guide.mode == 1 && !(guide.plate && guide.gain) ? 0 : guide.mode;
    {
        // Comes before the others because the tone pass, the tile map and the output all read this
        // range.
        fxgl::PassScope pass(frame[Program::MatteRange], &range, *frame.host);
        pass.Texture(0, "matteTex", matte);
        pass.Uniform("threshold", s.threshold);
        pass.Uniform("softness", std::clamp(s.softness, 0.0f, 1.0f));
        pass.Draw(*frame.quad);
    }
    // The box keeps its reach in working pixels whatever the guide's size.
    const int radius = std::max(1, kGuideRadius * guideWidth / std::max(width, 1));
    {
        // The radius is in guide texels: a guide half the working width gets half of kGuideRadius,
        // rounded down but at least 1. This pass fills both textures of means, which the
        // coefficient pass needs.
        fxgl::PassScope pass(frame[GuidedProgram(Program::GuideRows, guideMode)], &means, *frame.host);
        BindInput(pass, frame);
        pass.Texture(1, "matteTex", matte);
        BindGuide(pass, frame, guide);
        pass.UniformInt("radius", radius);
        pass.Uniform("texelWidth", 1.0f / static_cast<float>(guideWidth));
        pass.Draw(*frame.quad);
    }
    {
        fxgl::PassScope pass(frame[Program::GuideCoeffs], &coeffs, *frame.host);
        pass.Texture(0, "meansTex", means.Texture(0));
        pass.Texture(1, "productsTex", means.Texture(1));
        pass.UniformInt("radius", radius);
        pass.Uniform("eps", kGuideEps);
        pass.Draw(*frame.quad);
    }
    // The guided filter averages its coefficients over the box before they are applied: across
    // into boxTemp, then down into coeffMeans, which the tone and output passes read.
    Directional(frame, Program::BoxMean, "source", coeffs.Texture(), boxTemp, 1, 0, radius);
    Directional(frame, Program::BoxMean, "source", boxTemp.Texture(), coeffMeans, 0, 1, radius);

    const float refine = std::clamp(s.refine, 0.0f, 1.0f);
    const float softness = std::clamp(s.softness, 0.0f, 1.0f);
    const float grow = std::clamp(s.grow, -1.0f, 1.0f);
    // The sign of grow chooses growing or shrinking and its size the reach, in whole working
    // pixels up to 16. A grow of 0.5 reaches 8; 0.03 gives 0.48, rounds to 0 and skips the
    // shaping.
    const int growRadius = static_cast<int>(std::lround(std::fabs(grow) * kMaxReach));
    const int featherRadius = static_cast<int>(std::lround(std::clamp(s.feather, 0.0f, 1.0f) * kMaxReach));
    // Grow, shrink and feather work on the refined matte at the working size: refined after them,
    // the guide would pull a grown edge back onto the picture's. A grown and feathered matte is its
    // feather alone (the output's text says why), so the grow is then only the feather's.
    const bool mergedGrow = grow > 0.0f && featherRadius > 0;
    GLuint shaped = 0;
    if (growRadius > 0 || featherRadius > 0) {
        {
            // Applies the coefficients at the working size, so that growing and blurring start
            // from the refined matte rather than the raw one.
            fxgl::PassScope pass(frame[GuidedProgram(Program::Tone, guideMode)], &toned, *frame.host);
            BindInput(pass, frame);
            pass.Texture(1, "coeffTex", coeffMeans);
            pass.Texture(3, "rangeTex", range);
            BindGuide(pass, frame, guide);
            pass.Uniform("refine", refine);
            pass.Uniform("threshold", s.threshold);
            pass.Uniform("softness", softness);
            pass.Draw(*frame.quad);
        }
        shaped = toned.Texture();
        // A shrink is never merged, so it runs here even when a feather follows and the feather
        // then starts from the shrunk matte.
        if (growRadius > 0 && !mergedGrow) {
            Directional(frame, Program::Grow, "matteTex", shaped, grown[0], 1, 0, growRadius, grow);
            Directional(frame, Program::Grow, "matteTex", grown[0].Texture(), grown[1], 0, 1, growRadius, grow);
            shaped = grown[1].Texture();
        }
    }
    if (featherRadius > 0) {
        // Outward: grown by the radius first, so the blur's ramp starts at the person's edge, not
        // inside it. Grows add up, so a grow under the feather is one grow by both.
        const int reach = featherRadius + (mergedGrow ? growRadius : 0);
        // With grow 0.5 and feather 0.25 the reach is 4 + 8 = 12, while the blur keeps radius 4.
        // The reach can be up to 32, but the blur's radius must stay within its 17 weights. The
        // two targets alternate as source and destination, and the result ends in feathered[1].
        Directional(frame, Program::Grow, "matteTex", shaped, feathered[0], 1, 0, reach, 1.0f);
        Directional(frame, Program::Grow, "matteTex", feathered[0].Texture(), feathered[1], 0, 1, reach, 1.0f);
        Directional(frame, Program::Blur, "matteTex", feathered[1].Texture(), feathered[0], 1, 0, featherRadius);
        Directional(frame, Program::Blur, "matteTex", feathered[0].Texture(), feathered[1], 0, 1, featherRadius);
    }

    OutputSwitches switches;
    switches.guideMode = guideMode;
    switches.shaped = growRadius > 0;
    switches.refined = refine > 0.0f;
    switches.feathered = featherRadius > 0;
    switches.despilled = guideMode == 2 && s.despill > 0.0f;
    switches.inverted = s.invert;
    // Only Key despills: the other modes keep one variant whatever the key colour says.
    switches.spill = guideMode != 2 ? 0 : s.keyColour == KeyColour::Green ? 1 : s.keyColour == KeyColour::Blue ? 2 : 0;
    switches.view = static_cast<int>(s.view);
    switches.texel = frame.host->viewport[2] == frame.inputWidth && frame.host->viewport[3] == frame.inputHeight;
    // Asked on every frame, because these calls count the settled frames and move the build on.
    // Until it is ready this is nullptr.
    OutputVariantPrograms* variant = frame.programs->OutputVariant(switches);
    const GLint* viewport = frame.host->viewport;
    const unsigned tilesX = static_cast<unsigned>(TileCount(viewport[2]));
    const unsigned tilesY = static_cast<unsigned>(TileCount(viewport[3]));
    // The map holds one texel per tile of the view, so a resized view remakes it. If that fails,
    // the full program draws this frame, as it needs no tiles.
    if (variant && (tiles.Width() != tilesX || tiles.Height() != tilesY || !tiles.IsValid())) {
        tiles.Release();
        if (!tiles.Create(tilesX, tilesY, GL_RGBA8)) {
            variant = nullptr;
        }
    }
    if (variant) {
        // Must run before the host's viewport is restored, since it draws into a texture of its
        // own.
        FindTiles(frame, range.Texture(), width, height, tiles);
    }
    frame.host->RestoreViewport();
    OutputSources sources;
    sources.coeffs = coeffMeans.Texture();
    sources.range = range.Texture();
    // Holds this frame's feather only when featherRadius is above 0; otherwise its content is left
    // over, and the feathered switch tells the output so.
    sources.feather = feathered[1].Texture();
    // A grow or shrink gives its result, a grow merged into the feather gives the toned matte
    // ungrown, and without either the history's matte is passed, even when a feather made a toned
    // one.
    sources.shaped = growRadius > 0 ? shaped : matte;
    sources.tiles = tiles.Texture();
    sources.workWidth = width;
    sources.workHeight = height;
    if (variant) {
        DrawOutput(frame, guide, *variant, sources, switches);
    } else {
        DrawOutput(frame, guide, frame[GuidedProgram(Program::Output, guideMode)], sources, switches);
    }
}

// Returns false, with colour unwritten, when pixels of matte 0 have no single colour; the caller
// then draws that part with its program.
bool OutputStage::ClearColour(const OutputSwitches& switches, GLfloat colour[4]) {
    // Where the matte is 0 the cut-out is transparent and the matte view black (white inverted);
    // an inverted cut-out shows the picture there, and the overlay always does.
    const float m = switches.inverted ? 1.0f : 0.0f;
    if (switches.view == 1) {
        colour[0] = colour[1] = colour[2] = m;
        colour[3] = 1.0f;
        return true;
    }
    if (switches.view == 0 && !switches.inverted) {
        colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
        return true;
    }
    return false;
}

void OutputStage::ClearView(const AlphaFrame& frame, const GLfloat colour[4]) {
    const GLint* viewport = frame.host->viewport;
    GLint box[4] = {0, 0, 0, 0};
    // A clear ignores the viewport and is bounded by the scissor box alone. The host's box and its
    // enable state are therefore saved, the view's rectangle is set, and both are put back after.
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    // glClearBuffer leaves the host's clear colour alone.
    glClearBufferfv(GL_COLOR, 0, colour);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) {
        glDisable(GL_SCISSOR_TEST);
    }
}

void OutputStage::FindTiles(const AlphaFrame& frame, GLuint rangeTexture, int workWidth, int workHeight,
                            const fxgl::RenderTarget& target) {
    const GLint* viewport = frame.host->viewport;
    fxgl::ShaderProgram& program = frame[Program::OutputTiles];
    fxgl::PassScope pass(program, &target, *frame.host);
    pass.Texture(0, "rangeTex", rangeTexture);
    // Range texels per view pixel: a working width of 960 under a view of 1920 gives 0.5. The
    // view's sides are raised to 1 so an empty view cannot divide by zero.
    pass.Uniform("rangeScale", static_cast<float>(workWidth) / static_cast<float>(std::max(viewport[2], 1)),
                 static_cast<float>(workHeight) / static_cast<float>(std::max(viewport[3], 1)));
    pass.Uniform("tilePixels", static_cast<float>(kTilePixels));
    pass.Draw(*frame.quad);
}

// Sets the same inputs for the full program and for each part of a variant, so both draw from the
// same values. Unit 2 is left for the tile texture, which the tiled draw binds itself.
void OutputStage::BindOutput(fxgl::PassScope& pass, fxgl::ShaderProgram& program, const AlphaFrame& frame,
                             const Guide& guide, const OutputSources& sources, const OutputSwitches& switches) {
    const AlphaSettings& s = *frame.settings;
    BindInput(pass, frame);
    pass.Texture(1, "coeffTex", sources.coeffs);
    pass.Texture(3, "featherTex", sources.feather);
    pass.Texture(6, "rangeTex", sources.range);
    pass.Texture(7, "shapedTex", sources.shaped);
    BindGuide(pass, frame, guide);
    pass.Uniform("refine", std::clamp(s.refine, 0.0f, 1.0f));
    pass.Uniform("threshold", s.threshold);
    pass.Uniform("softness", std::clamp(s.softness, 0.0f, 1.0f));
    pass.Uniform("texel", switches.texel ? 1.0f : 0.0f);
    const GLint* viewport = frame.host->viewport;
    // Fragment coordinates count from the framebuffer's corner, so a view placed elsewhere needs
    // its origin to find its own first pixel.
    glProgramUniform2i(program.GetProgram(), program.Location("texelOrigin"), viewport[0], viewport[1]);
    pass.Uniform("pixelUV", 1.0f / static_cast<float>(std::max(viewport[2], 1)),
                 1.0f / static_cast<float>(std::max(viewport[3], 1)));
    pass.Uniform("rangeScale", static_cast<float>(sources.workWidth) / static_cast<float>(std::max(viewport[2], 1)),
                 static_cast<float>(sources.workHeight) / static_cast<float>(std::max(viewport[3], 1)));
    pass.Uniform("shaped", switches.shaped ? 1.0f : 0.0f);
    pass.Uniform("feather", switches.feathered ? 1.0f : 0.0f);
    pass.Uniform("invert", s.invert ? 1.0f : 0.0f);
    pass.Uniform("despill", switches.guideMode == 2 ? std::clamp(s.despill, 0.0f, 1.0f) : 0.0f);
    const float axis[3] = {0.0f, 1.0f, 0.0f};
    float spill[3];
    // The green axis turned backwards: a rotation's inverse is its transpose, so a colour's dot
    // product with this axis equals the green channel of the colour turned by KeyTurn. At a turn
    // of 0 it is plain green.
    TurnHue(axis, -s.KeyTurn(), spill);
    glProgramUniform3f(program.GetProgram(), program.Location("spillAxis"), spill[0], spill[1], spill[2]);
    // Columns: each primary turned.
    GLfloat turn[9];
    for (int column = 0; column < 3; ++column) {
        const float primary[3] = {column == 0 ? 1.0f : 0.0f, column == 1 ? 1.0f : 0.0f, column == 2 ? 1.0f : 0.0f};
        // The turn is linear, so the images of the three primaries are its matrix. They are stored
        // column after column, the order OpenGL expects without transposing.
        TurnHue(primary, s.KeyTurn(), turn + 3 * column);
    }
    glProgramUniformMatrix3fv(program.GetProgram(), program.Location("keyTurnMatrix"), 1, GL_FALSE, turn);
    pass.UniformInt("view", switches.view);
    pass.UniformInt("spillChannel", std::clamp(switches.spill, 0, 2));
}

void OutputStage::DrawOutput(const AlphaFrame& frame, const Guide& guide, fxgl::ShaderProgram& program,
                             const OutputSources& sources, const OutputSwitches& switches) {
    fxgl::PassScope pass(program, nullptr, *frame.host);
    BindOutput(pass, program, frame, guide, sources, switches);
    pass.Draw(*frame.quad);
}

void OutputStage::DrawOutput(const AlphaFrame& frame, const Guide& guide, OutputVariantPrograms& variant,
                             const OutputSources& sources, const OutputSwitches& switches) {
    const int tilesX = TileCount(frame.host->viewport[2]), tilesY = TileCount(frame.host->viewport[3]);
    // Parts must run in the plan's order: the clear fills the whole view and would erase anything
    // drawn before it.
    for (int i = 0; i < variant.plan.count; ++i) {
        fxgl::ShaderProgram& program = variant.programs[i];
        GLfloat colour[4];
        // An inverted cut-out or the overlay has no constant colour here, so its Clear part goes
        // on to the ordinary drawing below.
        if (variant.plan.parts[i] == OutputPart::Clear && ClearColour(switches, colour)) {
            // The first part: a clear of the whole view (a software rasteriser's cheapest fill),
            // which the later parts' tiles draw over.
            ClearView(frame, colour);
            continue;
        }
        if (!variant.plan.tiled[i]) {
            DrawOutput(frame, guide, program, sources, switches);
            continue;
        }
        fxgl::PassScope pass(program, nullptr, *frame.host);
        BindOutput(pass, program, frame, guide, sources, switches);
        pass.Texture(2, "tileTex", sources.tiles);
        // These counts come from the same viewport and TileCount as the map's size in Draw, so the
        // grid drawn and the map's texels match.
        glProgramUniform2i(program.GetProgram(), program.Location("tiles"), tilesX, tilesY);
        pass.UniformInt("tileKind", static_cast<int>(variant.plan.parts[i]));
        pass.Uniform("tilePixels", static_cast<float>(kTilePixels));
        // One instance per tile of the whole grid, for each tiled part: 12 x 7 tiles are 84
        // instances, with tileKind carrying the part's value.
        frame.quad->DrawInstanced(tilesX * tilesY);
    }
}

}  // namespace alpha
