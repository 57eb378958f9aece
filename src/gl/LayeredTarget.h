// A 2D array texture whose layers passes draw into, up to eight at a time: one framebuffer per group
// of kMaxColours consecutive layers, fragment output i going to the group's i-th layer. For data that
// is wider than four channels (a network's feature maps) in one texture of one size.
#pragma once

#include <GL/glew.h>

#include <vector>

namespace fxgl {

class LayeredTarget {
public:
    LayeredTarget() = default;
    ~LayeredTarget();
    LayeredTarget(LayeredTarget&& other) noexcept;
    LayeredTarget& operator=(LayeredTarget&& other) noexcept;
    LayeredTarget(const LayeredTarget&) = delete;
    LayeredTarget& operator=(const LayeredTarget&) = delete;

    static constexpr int kMaxColours = 8;

    // Linear filtering, clamped at the edges, every texel cleared to zero. Fails without touching
    // anything when the target already exists; release first. The caller's framebuffers survive.
    bool Create(unsigned width, unsigned height, int layers, GLenum internalFormat);
    void Release();

    bool IsValid() const { return texture != 0; }
    unsigned Width() const { return width; }
    unsigned Height() const { return height; }
    int Layers() const { return layers; }
    GLuint Texture() const { return texture; }
    // The framebuffer of layers first .. first + Colours(first) - 1, for `first` a multiple of kMaxColours.
    GLuint Framebuffer(int first) const;
    int Colours(int first) const;

private:
    unsigned width = 0;
    unsigned height = 0;
    int layers = 0;
    GLuint texture = 0;
    std::vector<GLuint> framebuffers;
};

}  // namespace fxgl
