// Test effect that talks back: red shows the Pulse event as the plugin sees it this frame; the
// plugin counts presses in Presses, renames Amount after the chosen Style and shows Detail only
// for the Hard style, telling the host each time through parameter events.
#include <new>

#include "ffgl/Effect.h"
#include "ffgl/ParamKinds.h"
#include "ffgl/PluginInfo.h"

namespace {

enum Index : unsigned { kPulse, kStyle, kAmount, kDetail, kPresses };

class TestSignals : public ffglqs::Effect {
public:
    TestSignals() {
        auto pulse = ffglqs::ParamBool::CreateEvent("Pulse");
        pulse->SetGroup("Trigger");
        AddParam(pulse);
        auto style = ffglqs::ParamOption::Create("Style", {"Soft", "Hard", "Wild"}, 0);
        style->SetGroup("Look");
        style->SetSeparators({2});
        AddParam(style);
        auto amount = ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f});
        amount->SetGroup("Look");
        AddParam(amount);
        auto detail = ffglqs::ParamRange::Create("Detail", 0.25f, {0.0f, 1.0f});
        detail->SetVisible(false);
        AddParam(detail);
        AddParam(ffglqs::ParamRange::Create("Presses", 0.0f, {0.0f, 1000.0f}));
        SetFragmentShader(
            "void main()\n"
            "{\n"
            "    fragColor = vec4(Pulse, Amount, texture(inputTexture, i_uv).b, 1.0);\n"
            "}\n");
    }

protected:
    void Update() override {
        auto param = [this](unsigned index) { return GetParamAt(index); };
        const bool down = param(kPulse)->GetValue() != 0.0f;
        if (down && !wasDown) {
            param(kPresses)->SetValue(param(kPresses)->GetValue() + 1.0f);
            ParamEvents().Raise(kPresses, ffgl::FF_EVENT_FLAG_VALUE);
        }
        wasDown = down;
        const int style = static_cast<int>(param(kStyle)->GetValue() + 0.5f);
        if (style != lastStyle) {
            static const char* const kNames[] = {"Amount (Soft)", "Amount (Hard)", "Amount (Wild)"};
            SetParamDisplayName(kAmount, kNames[style >= 0 && style < 3 ? style : 0], true);
            SetParamVisibility(kDetail, style == 1, true);
            lastStyle = style;
        }
    }

private:
    bool wasDown = false;
    int lastStyle = -1;
};

}  // namespace

FX_REGISTER_PLUGIN(TestSignals, "QTSG", "Test Signals", ffgl::FF_EFFECT, 1, 0,
                   "Event, groups and parameter events, for host tests.", "");
