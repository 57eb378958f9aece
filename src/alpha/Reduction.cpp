/*
 * Shrinks a texture to one texel, or to a last level of at most 8 by 8, through ever smaller
 * targets that each read the one before. Ensure lays out the chain for one source size and first
 * stride, and has to come before either run, which takes the source's size from it.
 */
#include "alpha/Reduction.h"

#include <algorithm>

namespace alpha {

bool Reduction::Ensure(int w, int h, int firstStride) {
    firstStride = std::max(firstStride, 1);
    if (width == w && height == h && stride == firstStride) {
        return true;
    }
    Release();
    unsigned cw = static_cast<unsigned>(w), ch = static_cast<unsigned>(h);
    unsigned block = 8 * static_cast<unsigned>(firstStride);
    // Sizes round up so that a partial block at the edge keeps a texel: 256 by 144 at stride 1
    // gives 32 by 18, then 4 by 3, where the chain stops.
    while (cw > 8 || ch > 8) {
        cw = (cw + block - 1) / block;
        ch = (ch + block - 1) / block;
        block = 8;
        levels.emplace_back();
        if (!levels.back().Create(cw, ch, GL_RGBA32F)) {
            Release();
            return false;
        }
    }
    width = w;
    height = h;
    stride = firstStride;
    return true;
}

void Reduction::Release() {
    for (fxgl::RenderTarget& level : levels) {
        level.Release();
    }
    levels.clear();
    width = height = 0;
    stride = 1;
}

void Reduction::Run(const AlphaFrame& frame, GLuint source, const fxgl::RenderTarget& into, Kind kind) {
    RunLevels(frame, source, &into, kind, levels.size() + 1);
}

GLuint Reduction::RunToLastLevel(const AlphaFrame& frame, GLuint source, Kind kind, int* w, int* h) {
    if (levels.empty()) {
        return 0;
    }
    // This count ends at the last level, so the null target is never used.
    RunLevels(frame, source, nullptr, kind, levels.size());
    *w = static_cast<int>(levels.back().Width());
    *h = static_cast<int>(levels.back().Height());
    return levels.back().Texture();
}

void Reduction::RunLevels(const AlphaFrame& frame, GLuint source, const fxgl::RenderTarget* into, Kind kind,
                          size_t count) {
    fxgl::ShaderProgram& program = frame[Program::Reduce];
    const GLint sizeLocation = program.Location("sourceSize");
    int sw = width, sh = height;
    for (size_t level = 0; level < count && level <= levels.size(); ++level) {
        const fxgl::RenderTarget& target = level < levels.size() ? levels[level] : *into;
        fxgl::PassScope pass(program, &target, *frame.host);
        pass.Texture(0, "source", source);
        pass.UniformInt("bounds", kind == Kind::Bounds ? 1 : 0);
        // Only the first level's size was divided by the stride as well as by 8.
        pass.UniformInt("stride", level == 0 ? stride : 1);
        glProgramUniform2i(program.GetProgram(), sizeLocation, sw, sh);
        pass.Draw(*frame.quad);
        source = target.Texture();
        sw = static_cast<int>(target.Width());
        sh = static_cast<int>(target.Height());
    }
}

}  // namespace alpha
