/*
 * Computes the flow solve's window sums in two chained passes: the mask field and the previous
 * signal become per-texel terms, and those become summed rows that Bind hands to the physics pass.
 * Ensure must succeed before Run, because Run takes its texel size from the stored field size.
 */
#include "fx/fields/FlowWindow.h"

#include "Shaders.h"

namespace fx {

bool FlowWindow::Compile() {
    return termsProgram.Compile(kPassVS, kFlowTermsFS) && rowsProgram.Compile(kPassVS, kFlowRowsFS);
}

bool FlowWindow::Ensure(int fieldWidth, int fieldHeight) {
    const auto termsWidth = static_cast<unsigned>(fieldWidth + 2 * kMargin);
    const auto termsHeight = static_cast<unsigned>(fieldHeight + 2 * kMargin);
    // A row every half texel from the first margin row to the last.
    const auto rowCount = static_cast<unsigned>(2 * (fieldHeight + 2 * kMargin) - 1);
    if (terms.IsValid() && rows.IsValid() && terms.Width() == termsWidth && terms.Height() == termsHeight &&
        rows.Width() == static_cast<unsigned>(fieldWidth) && rows.Height() == rowCount) {
        return true;
    }
    ReleaseTargets();
    if (!terms.Create(termsWidth, termsHeight, GL_RGBA32F) ||
        !rows.Create(static_cast<unsigned>(fieldWidth), rowCount, GL_RGBA32F, 2)) {
        // Terms may already exist when rows fails, so it is dropped too and no half-built pair
        // remains.
        terms.Release();
        return false;
    }
    width = fieldWidth;
    height = fieldHeight;
    return true;
}

void FlowWindow::ReleaseTargets() {
    terms.Release();
    rows.Release();
}

void FlowWindow::Release() {
    termsProgram.Release();
    rowsProgram.Release();
    ReleaseTargets();
}

void FlowWindow::Run(GLuint fieldTex, GLuint previousSignal, float dt, const fxgl::ScreenQuad& quad,
                     const HostBindings& host) {
    {
        PassScope pass(termsProgram, &terms, host);
        pass.Texture(0, "fieldTex", fieldTex);
        pass.Texture(2, "physVTex", previousSignal);
        pass.Uniform("fieldTexel", 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
        pass.Uniform("dt", dt);
        pass.UniformInt("margin", kMargin);
        pass.Draw(quad);
    }
    // The terms pass has left its scope by now, so its target is no longer being drawn to when
    // this pass samples it.
    PassScope pass(rowsProgram, &rows, host);
    pass.Texture(0, "termsTex", terms);
    pass.UniformInt("margin", kMargin);
    pass.Draw(quad);
}

void FlowWindow::Bind(PassScope& pass, int rowsUnit, int rowsYtUnit) const {
    pass.Texture(rowsUnit, "rowsTex", rows, 0);
    pass.Texture(rowsYtUnit, "rowsYtTex", rows, 1);
    pass.UniformInt("flowMargin", kMargin);
}

}  // namespace fx
