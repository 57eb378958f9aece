// The physics field: body velocity from optical flow on the mask field and a spring that lags and
// overshoots it; on large outputs also the low-passed displacement for generic inertia.
#include <algorithm>

#include "fx/FXBase.h"

void FXBase::RenderPhysics() {
    flowWindow.Run(maskHistory.Newest().Texture(), physHistory.Newest().Texture(1), clock.frameDt, quad, hostBindings);
    // One draw solves the flow once and writes both colours: the physics field and the spring.
    {
        fx::PassScope pass(physProgram, &physHistory.Older(), hostBindings);
        pass.Texture(0, "fieldTex", maskHistory.Newest());
        pass.Texture(1, "physTex", physHistory.Newest(), 0);
        pass.Texture(2, "physVTex", physHistory.Newest(), 1);
        pass.Uniform("fieldTexel", 1.0f / static_cast<float>(fieldWidth), 1.0f / static_cast<float>(fieldHeight));
        pass.Uniform("dt", clock.frameDt);
        pass.Uniform("warm", physHistory.WarmUniform());
        pass.Uniform("inertia", settings.inertia);
        flowWindow.Bind(pass, 3, 4);
        pass.Draw(quad);
    }
    physHistory.Advance();
}

void FXBase::RenderInertia(int viewportWidth, int viewportHeight) {
    fx::PassScope pass(inertiaProgram, &inertiaTarget, hostBindings);
    pass.Texture(0, "physTex", physHistory.Newest(), 0);
    pass.Uniform("aspYX", static_cast<float>(viewportHeight) / static_cast<float>(std::max(1, viewportWidth)));
    pass.Draw(quad);
}
