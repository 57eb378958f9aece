/*
 * Makes the matte for a colour key or for a person network and writes it, smoothed, into the
 * output stage's history. The key needs a single pass over the picture. The person path first
 * settles the region to look at, crops it to the model's size, runs the network and maps the
 * result back through the same region. In both, output.Smoothed follows the pass that wrote
 * HistoryTarget.
 */
#include "alpha/MatteSources.h"

#include <algorithm>
#include <cmath>

namespace alpha {

namespace {

// Mattes are 0..1 and 8 bits hold them: a software rasteriser filters 8-bit textures many times
// faster than float ones.
bool EnsureTarget(fxgl::RenderTarget& target, int w, int h) {
    // The crop's size follows the model's shape, so a change of shape remakes the target and a
    // steady one costs nothing.
    if (target.IsValid() && target.Width() == static_cast<unsigned>(w) && target.Height() == static_cast<unsigned>(h)) {
        return true;
    }
    target.Release();
    return target.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), GL_RGBA8);
}

}  // namespace

void ColourKey::Run(const AlphaFrame& frame, OutputStage& output) {
    const AlphaSettings& s = *frame.settings;
    const int step = InputTexelStep(frame.inputWidth, frame.inputHeight, frame.workWidth, frame.workHeight);
    {
        fxgl::ShaderProgram& program = frame[step > 0 ? Program::KeyTexel : Program::Key];
        fxgl::PassScope pass(program, &output.HistoryTarget(), *frame.host);
        BindInput(pass, frame);
        if (step > 0) {
            pass.UniformInt("inputStep", step);
        }
        output.BindSmoothing(pass, frame, 0);
        pass.Uniform("keyTurn", std::cos(s.KeyTurn()), std::sin(s.KeyTurn()));
        pass.Uniform("similarity", std::clamp(s.similarity, 0.0f, 1.0f));
        pass.Uniform("keySoftness", std::clamp(s.keySoftness, 0.0f, 1.0f));
        pass.Draw(*frame.quad);
    }
    output.Smoothed();
}

net::Shape PersonShape(ModelChoice choice, int inputWidth, int inputHeight) {
    if (choice == ModelChoice::Square) return net::Shape::Square;
    if (choice == ModelChoice::Landscape) return net::Shape::Landscape;
    // Auto: the landscape model from about 4:3 on, the square one for anything squarer or taller.
    return inputWidth * 3 >= inputHeight * 4 ? net::Shape::Landscape : net::Shape::Square;
}

net::Region PersonRegion(const AlphaSettings& settings, net::Shape shape, int inputWidth, int inputHeight) {
    const float aspect = static_cast<float>(net::PersonNet::OutputWidth(shape)) /
                         static_cast<float>(net::PersonNet::OutputHeight(shape));
    const float size = std::clamp(settings.regionSize, 0.05f, 1.0f);
    float h = size;
    // Uv width is a share of the picture's width, so the model's aspect is scaled by height over
    // width: a square model at size 1 on a 1600 x 800 picture gets w 0.5.
    float w = size * aspect * static_cast<float>(inputHeight) / static_cast<float>(std::max(inputWidth, 1));
    // A region wider than the picture keeps the model's aspect by shrinking as a whole.
    if (w > 1.0f) {
        // The height must be divided before w is reset: w 2 and h 1 become 1 and 0.5.
        h /= w;
        w = 1.0f;
    }
    // With w and h at most 1 the clamp's bounds cannot cross; at 1 they meet at 0.5 and the centre
    // setting has no effect.
    const float cx = std::clamp(settings.regionX, w * 0.5f, 1.0f - w * 0.5f);
    const float cy = std::clamp(settings.regionY, h * 0.5f, 1.0f - h * 0.5f);
    return net::Region{cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f};
}

bool PersonMatte::Ensure(int workWidth, int workHeight) { return follow.Ensure(workWidth, workHeight); }

void PersonMatte::Release() {
    network.Release();
    follow.Release();
    crop.Release();
}

bool PersonMatte::Run(const AlphaFrame& frame, net::Shape shape, GLuint previousMatte, OutputStage& output) {
    // Comes first because the crop and the mapping back both read follow.Region, and must agree on
    // it.
    follow.Update(frame, shape, previousMatte);
    const int modelWidth = net::PersonNet::OutputWidth(shape), modelHeight = net::PersonNet::OutputHeight(shape);
    if (!EnsureTarget(crop, modelWidth, modelHeight)) {
        return false;
    }
    {
        fxgl::PassScope pass(frame[Program::PersonCrop], &crop, *frame.host);
        BindInput(pass, frame);
        pass.Texture(1, "regionTex", follow.Region());
        pass.Draw(*frame.quad);
    }
    const GLuint person = network.Run(crop.Texture(), 1.0f, 1.0f, net::Region{}, shape);
    // Returns before the history target is drawn to, so a frame without a result leaves the
    // history as it was.
    if (!person) {
        return false;
    }
    {
        fxgl::PassScope pass(frame[Program::PersonMap], &output.HistoryTarget(), *frame.host);
        pass.Texture(0, "personTex", person);
        pass.Texture(1, "regionTex", follow.Region());
        output.BindSmoothing(pass, frame, 0);
        pass.Draw(*frame.quad);
    }
    output.Smoothed();
    return true;
}

}  // namespace alpha
