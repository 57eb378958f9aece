// The physics field: body velocity from optical flow on the mask field and a spring that lags and
// overshoots it; on large outputs also the low-passed displacement for generic inertia.
#include <algorithm>

#include "fx/FXBase.h"
#include "fx/Pass.h"

void FXBase::RenderPhysics(float inertia) {
    // One program, two draws with identical inputs: stage 0 writes the spring, stage 1 the field.
    for (int stage = 0; stage < 2; ++stage) {
        fxgl::RenderTarget& target = stage == 0 ? springPair[physCurrent ^ 1] : physPair[physCurrent ^ 1];
        fx::PassScope pass(physProgram, &target);
        pass.Texture(0, "fieldTex", fieldPair[fieldCurrent]);
        pass.Texture(1, "physTex", physPair[physCurrent]);
        pass.Texture(2, "physVTex", springPair[physCurrent]);
        pass.Uniform("fieldTexel", 1.0f / static_cast<float>(fieldWidth), 1.0f / static_cast<float>(fieldHeight));
        pass.Uniform("dt", frameDt);
        pass.Uniform("warm", physWarm < 1 ? 1.0f : 0.0f);
        pass.Uniform("inertia", inertia);
        pass.Uniform("stage", static_cast<float>(stage));
        pass.Draw(quad);
    }
    physCurrent ^= 1;
    if (physWarm > 0) {
        --physWarm;
    }
}

void FXBase::RenderInertia(int viewportWidth, int viewportHeight) {
    fx::PassScope pass(inertiaProgram, &inertiaTarget);
    pass.Texture(0, "physTex", physPair[physCurrent]);
    pass.Uniform("aspYX", static_cast<float>(viewportHeight) / static_cast<float>(std::max(1, viewportWidth)));
    pass.Draw(quad);
}
