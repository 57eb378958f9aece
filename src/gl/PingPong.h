// Two targets of one size drawn alternately: a pass reads the newest (last frame's result) and writes
// the older, then Advance makes the written one the newest. The warm-up count says how many more
// frames the history is not yet trusted; passes turn it into their "warm" uniform.
#pragma once

#include <GL/glew.h>

#include "gl/RenderTarget.h"

#include <utility>

namespace fxgl {

class PingPong {
public:
    // Frames a fresh or restarted history is ignored for.
    static constexpr int kWarmFrames = 2;

    PingPong() = default;
    PingPong(const PingPong&) = delete;
    PingPong& operator=(const PingPong&) = delete;
    // Moves leave the source empty; the destination of an assignment must be empty (released).
    PingPong(PingPong&& other) noexcept { *this = std::move(other); }
    PingPong& operator=(PingPong&& other) noexcept {
        if (this != &other) {
            targets[0] = std::move(other.targets[0]);
            targets[1] = std::move(other.targets[1]);
            current = std::exchange(other.current, 0);
            warm = std::exchange(other.warm, kWarmFrames);
            width = std::exchange(other.width, 0);
            height = std::exchange(other.height, 0);
        }
        return *this;
    }

    // Keeps both targets when they exist at this size, format and colour count; otherwise makes them
    // anew (cleared to transparent when asked) and restarts the warm-up. On failure both are released.
    bool Ensure(int width, int height, GLenum format, bool clear, int colours = 1);
    // Frees both targets; a history made again later warms up again.
    void Release();
    // Clears both targets to transparent, keeping them.
    void Clear() {
        targets[0].Clear();
        targets[1].Clear();
    }

    bool IsValid() const { return targets[0].IsValid() && targets[1].IsValid(); }
    int Width() const { return width; }
    int Height() const { return height; }

    const RenderTarget& Newest() const { return targets[current]; }
    const RenderTarget& Older() const { return targets[current ^ 1]; }

    // After the pass that wrote Older(): it becomes the newest, and one warm-up frame has passed.
    void Advance() {
        current ^= 1;
        if (warm > 0) {
            --warm;
        }
    }
    void RestartWarmUp() { warm = kWarmFrames; }
    // Frames left before the history is trusted: kWarmFrames when fresh, 0 once warm.
    int WarmUpFramesLeft() const { return warm; }
    // The pass's "warm" uniform: 1 once the history may be blended in, else 0.
    float WarmUniform() const { return warm < 1 ? 1.0f : 0.0f; }

private:
    RenderTarget targets[2];
    int current = 0;
    int warm = kWarmFrames;
    int width = 0;
    int height = 0;
};

}  // namespace fxgl
