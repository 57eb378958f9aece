// Where the person network looks: the VJ's region, or with Follow a frame around the person found in
// the last frame's matte, eased over time. The person's bounds come from a GPU reduction and the
// region lives in a one-texel texture that the crop and the placing passes read, so nothing is read
// back to the CPU inside the frame.
#pragma once

#include <GL/glew.h>

#include "alpha/AlphaFrame.h"
#include "alpha/Reduction.h"
#include "alpha/net/PersonNet.h"
#include "gl/PingPong.h"
#include "gl/RenderTarget.h"

namespace alpha {

class PersonFollow {
public:
    // The region moves this much of the way to its target per 1/60 s (about a quarter second's ease).
    static constexpr float kEaseRate60 = 0.06f;

    PersonFollow() = default;
    PersonFollow(const PersonFollow&) = delete;
    PersonFollow& operator=(const PersonFollow&) = delete;

    bool Ensure(int workWidth, int workHeight);
    void Release();
    // The frame's region from the settings and previousMatte (the smoothed matte of the last frame at
    // the working size, or 0 when there is none yet).
    void Update(const AlphaFrame& frame, net::Shape shape, GLuint previousMatte);
    // One texel: x0, y0, x1, y1 of the region in the picture's uv.
    const fxgl::RenderTarget& Region() const { return region.Newest(); }

private:
    fxgl::PingPong region;
    fxgl::RenderTarget boundsTerms, bounds;
    Reduction reduction;
    int width = 0, height = 0;
    // The first region after a start is the target itself; later ones ease towards theirs.
    bool hasRegion = false;
};

}  // namespace alpha
