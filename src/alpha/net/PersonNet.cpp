#include "alpha/net/PersonNet.h"

#include <cmath>
#include <string>

#include "alpha/net/NetRunner.h"
#include "gl/Log.h"

namespace alpha::net {

struct PersonNet::Networks {
    NetRunner square;
    NetRunner landscape;
    bool usable = false;
    bool failureLogged = false;

    NetRunner& Of(Shape shape) { return shape == Shape::Square ? square : landscape; }
};

PersonNet::PersonNet() = default;
PersonNet::~PersonNet() = default;

int PersonNet::OutputWidth(Shape) { return 256; }
int PersonNet::OutputHeight(Shape shape) { return shape == Shape::Square ? 256 : 144; }

bool PersonNet::Init() {
    if (!nets) nets = std::make_unique<Networks>();
    GLint drawBuffers = 0, attachments = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    nets->usable = drawBuffers >= 8 && attachments >= 8;
    if (!nets->usable && !nets->failureLogged) {
        fxgl::LogMessage("Qor Alpha: the person network needs 8 colour attachments per draw; this context has " +
                         std::to_string(drawBuffers));
        nets->failureLogged = true;
    }
    return nets->usable;
}

bool PersonNet::Prepare(Shape shape) {
    if (!nets || !nets->usable) return false;
    NetRunner& runner = nets->Of(shape);
    if (!runner.Failure().empty()) return false;
    if (!runner.IsCreated()) {
        // The textures and plan of a shape are made in the first frame that asks for it, so the
        // host's initialisation stays short and a shape never used costs nothing.
        std::string error;
        const NetModel& model = shape == Shape::Square ? SquareModel() : LandscapeModel();
        if (!runner.Create(model, &error)) {
            if (!nets->failureLogged) fxgl::LogMessage("Qor Alpha: the person network is off: " + error);
            nets->failureLogged = true;
            nets->usable = false;
        }
        return false;
    }
    return runner.Prepare();
}

GLuint PersonNet::Run(GLuint inputTexture, float maxU, float maxV, const Region& region, Shape shape) {
    if (!nets || !nets->usable || inputTexture == 0) return 0;
    // A region or picture extent that is not a finite, non-empty area gives no map rather than one of NaNs.
    const float values[] = {maxU, maxV, region.x0, region.y0, region.x1, region.y1};
    for (float v : values) {
        if (!std::isfinite(v)) return 0;
    }
    if (maxU <= 0.0f || maxV <= 0.0f || region.x1 <= region.x0 || region.y1 <= region.y0) return 0;
    return nets->Of(shape).Run(inputTexture, maxU, maxV, region);
}

void PersonNet::Release() {
    if (!nets) return;
    nets->square.Release();
    nets->landscape.Release();
    nets.reset();
}

NetRunner* PersonNet::Runner(Shape shape) const {
    if (!nets) return nullptr;
    return &nets->Of(shape);
}

}  // namespace alpha::net
