// The person network on the GPU: a person probability map of one region of the picture, computed in
// fragment passes inside the host's frame call (no read-back, no thread of its own). The square model
// looks at 256 x 256 pixels, the landscape one at 256 x 144.
#pragma once

#include <GL/glew.h>

#include <memory>

namespace alpha::net {

class NetRunner;

enum class Shape { Square, Landscape };

// The part of the picture the network looks at, in the input's uv (0..1 over the visible picture,
// v = 0 at the bottom); stretched to the model's input size.
struct Region {
    float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
};

class PersonNet {
public:
    PersonNet();
    ~PersonNet();
    PersonNet(const PersonNet&) = delete;
    PersonNet& operator=(const PersonNet&) = delete;

    static int OutputWidth(Shape shape);
    static int OutputHeight(Shape shape);

    // With the context current, from the host's GL initialisation: quick, it compiles nothing that
    // stalls. False when the context lacks what the network needs (logged once).
    bool Init();
    // Once per frame before Run: advances building the programs of `shape` by what fits one frame
    // (in the background where the driver compiles there); true once they are all ready.
    bool Prepare(Shape shape);
    // Runs the network on `region` of the input (premultiplied RGBA, visible part 0..maxU, 0..maxV).
    // Returns the texture of the person probability in its red channel at the model's output size
    // (linear filtering, clamped at the edges), valid until the next Run or Release; 0 while the
    // programs are not ready or when a pass failed. Bindings go through scoped bindings.
    GLuint Run(GLuint inputTexture, float maxU, float maxV, const Region& region, Shape shape);
    // Frees every GL object, with the context current.
    void Release();

    // For tests and measurements: the runner of one shape (null before its first Prepare).
    NetRunner* Runner(Shape shape) const;

private:
    struct Networks;
    std::unique_ptr<Networks> nets;
};

}  // namespace alpha::net
