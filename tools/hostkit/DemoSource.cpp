/*
 * Draws endless frames of a scene on demand, timing each from a frame counter, so skipping only
 * sets the counter.
 */
#include "hostkit/DemoSource.h"

DemoSource::DemoSource(DemoScene::Kind k, int w, int h, double fps) : kind(k) {
    info.width = w;
    info.height = h;
    info.fps = fps;
    info.endless = true;
    info.description = DemoScene::Name(kind) + " " + std::to_string(w) + "x" + std::to_string(h);
    if (kind == DemoScene::Kind::Still) still = DemoScene::RenderStill(w, h);
}

bool DemoSource::SkipTo(std::int64_t first, std::string*) {
    frame = first;
    return true;
}

// Time is frame / fps: after SkipTo(75) at 30 fps, the next moving picture shows 2.5 s.
bool DemoSource::Next(Image* out, std::string*) {
    if (kind == DemoScene::Kind::Still) {
        *out = still;
    } else {
        *out = DemoScene::Render(kind, info.width, info.height, static_cast<double>(frame) / info.fps);
    }
    ++frame;
    return true;
}
