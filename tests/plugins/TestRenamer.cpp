// Test effect that renames its parameter on the render thread every frame, cycling through names
// short enough for a string's inline buffer and long enough for the heap, so a host thread reading
// display names at the same time meets every kind of replacement.
#include "ffgl/Effect.h"
#include "ffgl/PluginInfo.h"
#include "TestRenamer.h"

namespace {

class TestRenamer : public ffglqs::Effect {
public:
    TestRenamer() {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        SetFragmentShader(
            "void main()\n"
            "{\n"
            "    fragColor = texture(inputTexture, i_uv) * Amount;\n"
            "}\n");
    }

protected:
    void Update() override {
        SetParamDisplayName(0, fxtest::kRenamerNames[next], true);
        next = (next + 1) % fxtest::kRenamerNameCount;
    }

private:
    unsigned next = 0;
};

}  // namespace

FX_REGISTER_PLUGIN(TestRenamer, "QTRN", "Test Renamer", ffgl::FF_EFFECT, 1, 0,
                   "Renames its parameter every frame, for thread tests.", "");
