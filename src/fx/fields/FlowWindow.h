// The flow solve's window sums for the physics pass, in two passes of their own: the per-texel
// gradient and time terms once per texel (flow_terms.frag.glsl), then the window summed along x on
// half-texel rows (flow_rows.frag.glsl); the physics pass sums five rows. The same products and
// weights as a 5 x 5 window of filtered signal reads, at about a quarter of the fetches.
#pragma once

#include <GL/glew.h>

#include "fx/Pass.h"
#include "gl/RenderTarget.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

class FlowWindow {
public:
    // Texels the window reaches beyond the field on each side: two taps 1.5 texels apart.
    static constexpr int kMargin = 3;

    bool Compile();
    // Keeps the targets when they fit a field of this size; otherwise makes them anew (none on failure).
    bool Ensure(int fieldWidth, int fieldHeight);
    void ReleaseTargets();
    // Programs and targets.
    void Release();

    // The sums for this frame's mask field (at the size of the last Ensure) against the previous
    // frame's signal, kept in the spring target.
    void Run(GLuint fieldTex, GLuint previousSignal, float dt, const fxgl::ScreenQuad& quad, const HostBindings& host);
    // Binds the sums for the physics pass on two units.
    void Bind(PassScope& pass, int rowsUnit, int rowsYtUnit) const;

private:
    fxgl::ShaderProgram termsProgram;
    fxgl::ShaderProgram rowsProgram;
    fxgl::RenderTarget terms;  // (gx, gy, t), field plus margin, 32-bit: gradients reach hundreds
    fxgl::RenderTarget rows;   // two colours: four sums and the fifth
    int width = 0;             // the field's size
    int height = 0;
};

}  // namespace fx
