/*
 * Works out the person network's region entirely in GPU passes. Update turns the last matte into
 * per-texel terms, reduces them to a few texels, and gives those, with the user's own region and
 * the previous frame's texel, to a pass that writes the new region. Ensure has to succeed before
 * Update, and the region carries over from frame to frame until the targets are made anew.
 */
#include "alpha/PersonFollow.h"

#include <algorithm>

#include "alpha/MatteSources.h"

namespace alpha {

bool PersonFollow::Ensure(int workWidth, int workHeight) {
    if (width == workWidth && height == workHeight && region.IsValid()) {
        return true;
    }
    // Release zeroes the size, so after a failure below the test above cannot match and the next
    // call tries again.
    Release();
    const unsigned w = static_cast<unsigned>(workWidth), h = static_cast<unsigned>(workHeight);
    if (!region.Ensure(1, 1, GL_RGBA32F, true) || !boundsTerms.Create(w, h, GL_RGBA32F) ||
        !bounds.Create(1, 1, GL_RGBA32F) || !reduction.Ensure(workWidth, workHeight)) {
        Release();
        return false;
    }
    width = workWidth;
    height = workHeight;
    // The new texel holds no earlier region, so the next Update must not ease from it.
    hasRegion = false;
    return true;
}

void PersonFollow::Release() {
    region.Release();
    boundsTerms.Release();
    bounds.Release();
    reduction.Release();
    width = height = 0;
}

void PersonFollow::Update(const AlphaFrame& frame, net::Shape shape, GLuint previousMatte) {
    const bool following = previousMatte != 0 && frame.settings->follow > 0.0f;
    // The region pass takes the bounds' last level itself, one pass (and one wait) fewer; not
    // following, it reads none and finds no person.
    GLuint found = bounds.Texture();
    int foundWidth = 0, foundHeight = 0;
    if (following) {
        {
            fxgl::PassScope pass(frame[Program::PersonBounds], &boundsTerms, *frame.host);
            pass.Texture(0, "matteTex", previousMatte);
            pass.Draw(*frame.quad);
        }
        found = reduction.RunToLastLevel(frame, boundsTerms.Texture(), Reduction::Kind::Bounds, &foundWidth,
                                         &foundHeight);
        // A working size of at most 8 by 8 has no levels to stop at, so the terms are reduced
        // straight into the one-texel bounds.
        if (!found) {
            reduction.Run(frame, boundsTerms.Texture(), bounds, Reduction::Kind::Bounds);
            found = bounds.Texture();
            foundWidth = foundHeight = 1;
        }
    }
    const net::Region user = PersonRegion(*frame.settings, shape, frame.inputWidth, frame.inputHeight);
    fxgl::ShaderProgram& program = frame[Program::PersonRegion];
    {
        // This pass samples the newest texel, so it has to draw into the older one; Advance then
        // makes that the newest.
        fxgl::PassScope pass(program, &region.Older(), *frame.host);
        pass.Texture(0, "boundsTex", found);
        glProgramUniform2i(program.GetProgram(), program.Location("boundsSize"), foundWidth, foundHeight);
        pass.Texture(1, "previousRegion", region.Newest());
        program.Set("userRegion", user.x0, user.y0, user.x1, user.y1);
        pass.Uniform("follow", following ? std::clamp(frame.settings->follow, 0.0f, 1.0f) : 0.0f);
        pass.Uniform("rate", RatePerSecond(kEaseRate60, frame.dt));
        pass.Uniform("warm", hasRegion ? 1.0f : 0.0f);
        pass.Uniform("modelAspect", static_cast<float>(net::PersonNet::OutputWidth(shape)) /
                                        static_cast<float>(net::PersonNet::OutputHeight(shape)));
        pass.Uniform("pictureAspect",
                     static_cast<float>(frame.inputWidth) / static_cast<float>(std::max(frame.inputHeight, 1)));
        pass.Draw(*frame.quad);
    }
    region.Advance();
    hasRegion = true;
}

}  // namespace alpha
