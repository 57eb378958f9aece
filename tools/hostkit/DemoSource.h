#pragma once

#include "hostkit/DemoScene.h"
#include "hostkit/FrameSource.h"

// A built-in scene drawn at the requested size; the figure moves with its own frame clock.
class DemoSource : public FrameSource {
public:
    DemoSource(DemoScene::Kind kind, int width, int height, double fps);
    bool SkipTo(std::int64_t frame, std::string* error) override;
    bool Next(Image* out, std::string* error) override;

private:
    DemoScene::Kind kind;
    Image still;
    std::int64_t frame = 0;
};
