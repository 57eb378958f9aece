// Every value of every option of the effect, with the motion, studio and volume switches on and
// off: no GL error, no NaN or infinite pixel, and the host's GL state untouched by every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"

namespace {

using fxtest::InProcessHost;

// A textured, partly transparent picture that moves by `shift` pixels, so motion and masks see edges.
std::vector<unsigned char> Scene(int w, int h, int shift) {
    std::vector<unsigned char> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x + shift;
            const auto a = static_cast<unsigned char>(u % 24 < 16 ? 255 : (y * 13) % 256);
            bytes.insert(bytes.end(), {static_cast<unsigned char>((u * 37) % 256 * a / 255),
                                       static_cast<unsigned char>((y * 53) % 256 * a / 255),
                                       static_cast<unsigned char>(((u + y) * 11) % 256 * a / 255), a});
        }
    return bytes;
}

TEST(OptionSweepGL, EveryOptionValueRendersCleanly) {
    FX_REQUIRE_GL();
    // Wide and low, so the 480-wide analysis field is only 80 rows and the sweep stays cheap.
    const int w = 96, h = 16;
    ZYNE_Dotweaver fx;
    // The options and their value counts, read from the plugin so a new value is swept too.
    const char* const optionNames[] = {"Mode", "Scope", "Mask_Source", "Render_Scale", "Material"};
    struct Option {
        std::shared_ptr<ffglqs::Param> param;
        unsigned values;
    };
    std::vector<Option> options;
    unsigned rows = 0;
    for (const char* name : optionNames) {
        auto param = fx.GetParam(name);
        ASSERT_TRUE(param) << name;
        ASSERT_EQ(param->GetType(), ffgl::FF_TYPE_OPTION) << name;
        options.push_back({param, param->GetNumElements()});
        rows = std::max(rows, param->GetNumElements());
    }
    const char* const switchNames[] = {"Motion_Mode", "Studio_3D", "Volume_3D"};
    for (const char* name : switchNames) ASSERT_TRUE(fx.GetParam(name)) << name;

    InProcessHost host(fx, w, h);
    ASSERT_TRUE(host.Init(Scene(w, h, 0), w, h));
    double t = 0.0;
    int frame = 0;
    for (unsigned switches = 0; switches < 8; ++switches) {
        for (unsigned s = 0; s < 3; ++s) fx.GetParam(switchNames[s])->SetValue((switches >> s) & 1u ? 1.0f : 0.0f);
        // Row r sets option k to value (r + k) mod its count: every value of every option appears, in
        // changing company, and each switch setting meets all of them.
        for (unsigned row = 0; row < rows; ++row) {
            std::string what = "switches " + std::to_string(switches) + ":";
            for (size_t k = 0; k < options.size(); ++k) {
                const unsigned value = (row + static_cast<unsigned>(k)) % options[k].values;
                options[k].param->SetValue(static_cast<float>(value));
                what += std::string(" ") + optionNames[k] + "=" + std::to_string(value);
            }
            host.SetInput(Scene(w, h, frame * 2));
            std::string stateDiff;
            ASSERT_EQ(host.Frame(t += 1.0 / 30.0, 0.0f, &stateDiff), ffgl::FF_SUCCESS) << what;
            EXPECT_EQ(stateDiff, "") << what;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
            int bad = 0;
            for (const fxtest::Rgba& p : host.Pixels()) {
                bad += std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.a) ? 0 : 1;
            }
            EXPECT_EQ(bad, 0) << what << ": pixels that are not finite numbers";
            ++frame;
        }
    }
    host.Release();
}

}  // namespace
