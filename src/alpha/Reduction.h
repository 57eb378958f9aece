// A reduction of a working-size texture to one texel on the GPU, eight by eight per level, so the
// frame's passes can read a statistic of the whole picture without a read-back.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "alpha/AlphaFrame.h"
#include "gl/RenderTarget.h"

namespace alpha {

class Reduction {
public:
    enum class Kind { Mean, Bounds };

    Reduction() = default;
    Reduction(const Reduction&) = delete;
    Reduction& operator=(const Reduction&) = delete;

    // The levels between a source of this size and one texel. A first stride above 1 has the first
    // level read every stride-th texel across and down: a mean of a sample, for a statistic that
    // needs no more.
    bool Ensure(int width, int height, int firstStride = 1);
    void Release();
    // Reduces source (of the size given to Ensure) into the one-texel target into.
    void Run(const AlphaFrame& frame, GLuint source, const fxgl::RenderTarget& into, Kind kind);
    // Every level but the last pass, which the pass that reads the statistic can do itself: the last
    // level (at most 8 x 8 texels, its size in w and h), or 0 where the source is no larger than
    // that and has a stride (Run then does it all in one pass).
    GLuint RunToLastLevel(const AlphaFrame& frame, GLuint source, Kind kind, int* w, int* h);

private:
    // The first count passes from source; the last of them into into when count passes every level.
    void RunLevels(const AlphaFrame& frame, GLuint source, const fxgl::RenderTarget* into, Kind kind, size_t count);

    std::vector<fxgl::RenderTarget> levels;
    int width = 0, height = 0;
    int stride = 1;
};

}  // namespace alpha
