/*
 * Creates or keeps the pair of equal targets behind a frame history, and resets the recorded size
 * and warm-up whenever the pair is dropped.
 */
#include "gl/PingPong.h"

namespace fxgl {

bool PingPong::Ensure(int w, int h, GLenum format, bool clear, int colours) {
    if (IsValid() && w == width && h == height && targets[0].InternalFormat() == format &&
        targets[0].Colours() == colours) {
        return true;
    }
    Release();
    warm = kWarmFrames;
    if (w < 1 || h < 1) {
        return false;
    }
    for (RenderTarget& target : targets) {
        if (!target.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), format, colours)) {
            Release();
            return false;
        }
        if (clear) {
            target.Clear();
        }
    }
    // Stored only once both targets exist, so a failed Ensure leaves the size at 0 by 0.
    width = w;
    height = h;
    return true;
}

void PingPong::Release() {
    targets[0].Release();
    targets[1].Release();
    warm = kWarmFrames;
    width = 0;
    height = 0;
}

}  // namespace fxgl
