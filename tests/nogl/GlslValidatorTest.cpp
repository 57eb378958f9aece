// Every GLSL text the plugin compiles passes the reference compiler, so no driver leniency hides an
// error that a stricter vendor would report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "FfglShaders.h"
#include "Shaders.h"

namespace {

struct ShaderText {
    std::string name;
    std::string stage;  // "vert" or "frag"
    std::string text;
};

// An effect that enables everything composition can produce, with its own helpers.
class FullEffect : public FXBase {
public:
    FullEffect(bool with3D, bool ownMotion, const char* source) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        if (ownMotion) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        EnablePre();
        EnableState();
        ComposeEffect(source, with3D, 1, 0);
    }
};

// Uses the brand kit, so the main text has FX_BRAND 1 and calls brandScreen.
class BrandEffect : public FXBase {
public:
    explicit BrandEffect(const char* source) {
        brandOverlay = true;
        EnableHistory(4);
        ComposeEffect(source, false, 0, 2);
    }
};

const char* const kBrandSource =
    "void main() { vec2 uv = i_uv / maxUV; vec2 P = toP(uv);\n"
    "    float t = max(brandLB(0, P, vec2(0.1), 0.1, 1.0), brandRB(1, P, vec2(0.9, 0.1), 0.1, 0.5));\n"
    "    vec4 l = brandLogoBeside(P, vec2(0.1), 0.1) + brandLogoAfter(P, vec2(0.1), 0.1, brandW(0) * 0.1);\n"
    "    fragColor = safePM(over(l, vec4(vec3(t), t)) + brandLogoPM(uv) * brandLogoGap(0.1)\n"
    "                       + echoAt(1, uv) * echoAge.y + vec4(brandC(0, P, vec2(0.5), 0.1))); }\n";

// A sample plugin's GLSL, read from its source file, composed the way the sample composes it.
class SampleEffect : public FXBase {
public:
    SampleEffect(const std::string& file, const std::vector<const char*>& params, bool state, bool pre, int echoes,
                 bool brand) {
        std::ifstream in(std::string(FX_SOURCE_DIR) + "/samples/" + file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t begin = text.find("R\"(");
        const size_t end = text.find(")\"", begin);
        if (begin != std::string::npos && end != std::string::npos) source = text.substr(begin + 3, end - begin - 3);
        for (const char* name : params) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        if (state) EnableState();
        if (pre) EnablePre();
        if (echoes > 0) EnableHistory(echoes);
        brandOverlay = brand;
        ComposeEffect(source, false, 0, 2);
    }
    std::string source;
};

const char* const kSideSource =
    "vec4 fxPre(vec2 p) { return vec4(field(p).rgb, srcPM(p).a) * Amount; }\n"
    "vec4 fxState(vec2 p) { return stateAt(p) * 0.9 + preAt(p) * 0.1 + vec4(inertiaD(p), bodyVel(p)); }\n"
    "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }\n";

// Reads no physics, so the wrapper's generic displacement is compiled in.
const char* const kPlainSource =
    "vec4 fxPre(vec2 p) { return vec4(maskAt(p)); }\n"
    "vec4 fxState(vec2 p) { return echoAt(7, p) * float(echoCount) + echoAge; }\n"
    "void main() { fragColor = safePM(vol3DPM(srcPM(i_uv / maxUV), i_uv / maxUV, Amount)); }\n";

class DotweaverVariants : public ZYNE_Dotweaver {
public:
    std::string VariantText(std::uint32_t key) const { return CreateFragmentText(GetFragmentShader(), VariantDefines(key)); }
};

std::vector<ShaderText> AllTexts() {
    std::vector<ShaderText> texts = {
        {"pass", "vert", kPassVS},       {"effect", "vert", kEffectVS}, {"mask", "frag", kMaskFS},
        {"blur", "frag", kBlurFS},       {"field_smooth", "frag", kFieldSmoothFS},
        {"blit", "frag", kBlitFS},       {"stab", "frag", kStabFS},     {"reveal", "frag", kRevealFS},
        {"reveal_change", "frag", kRevealChangeFS},
        {"flow_terms", "frag", kFlowTermsFS}, {"flow_rows", "frag", kFlowRowsFS},
        {"motion", "frag", kMotionFS},   {"phys", "frag", kPhysFS},     {"inertia", "frag", kInertiaFS},
        {"echo_copy", "frag", kEchoCopyFS},
    };
    const struct {
        const char* name;
        const char* file;
        std::vector<const char*> params;
        bool state, pre;
        int echoes;
        bool brand;
    } samples[] = {{"sample_trail", "trail/Trail.cpp", {"Decay", "Amount"}, true, false, 0, false},
                   {"sample_glow", "glow/Glow.cpp", {"Glow", "Threshold"}, false, true, 0, false},
                   {"sample_echo", "echo/Echo.cpp", {"Fade", "Delay"}, false, false, 4, false},
                   {"sample_brand", "brand/Brand.cpp", {"Text_Size", "Logo_Size"}, false, false, 0, true}};
    for (const auto& sample : samples) {
        SampleEffect fx(sample.file, sample.params, sample.state, sample.pre, sample.echoes, sample.brand);
        EXPECT_NE(fx.source.find("void main()"), std::string::npos) << sample.file;
        const std::string name = sample.name;
        texts.push_back({name + "_main", "frag", fx.CreateFragmentText(fx.GetFragmentShader())});
        if (sample.state) texts.push_back({name + "_state", "frag", fx.CreateFragmentText(fx.StateSource())});
        if (sample.pre) texts.push_back({name + "_pre", "frag", fx.CreateFragmentText(fx.PreSource())});
    }
    BrandEffect brand(kBrandSource);
    texts.push_back({"brand_main", "frag", brand.CreateFragmentText(brand.GetFragmentShader())});
    DotweaverVariants dotweaver;
    texts.push_back({"dotweaver_main", "frag", dotweaver.CreateFragmentText(dotweaver.GetFragmentShader())});
    // Program variants: every look, crack and volume combination with the framework's stages all off
    // and all on, and every framework combination with the default look.
    std::vector<std::uint32_t> keys;
    for (std::uint32_t effectBits = 0; effectBits < 16; ++effectBits) {
        if ((effectBits & 3u) == 3u) continue;  // three looks in two bits
        keys.push_back(effectBits << 3);
        keys.push_back(effectBits << 3 | 7u);
    }
    for (std::uint32_t stages = 1; stages < 7; ++stages) keys.push_back(4u << 3 | stages);
    for (std::uint32_t key : keys) {
        texts.push_back({"dotweaver_variant" + std::to_string(key), "frag", dotweaver.VariantText(key)});
    }
    FullEffect plain(false, true, kSideSource);
    texts.push_back({"plain_main", "frag", plain.CreateFragmentText(plain.GetFragmentShader())});
    texts.push_back({"plain_pre", "frag", plain.CreateFragmentText(plain.PreSource())});
    texts.push_back({"plain_state", "frag", plain.CreateFragmentText(plain.StateSource())});
    FullEffect full(true, false, kPlainSource);
    texts.push_back({"full_main", "frag", full.CreateFragmentText(full.GetFragmentShader())});
    texts.push_back({"full_pre", "frag", full.CreateFragmentText(full.PreSource())});
    texts.push_back({"full_state", "frag", full.CreateFragmentText(full.StateSource())});
    return texts;
}

TEST(GlslValidator, EveryProgramTextCompiles) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (scripts/install-deps.sh installs it)";
    }
    const std::string dir = testing::TempDir();
    for (const ShaderText& t : AllTexts()) {
        const std::string path = dir + "fx_" + t.name + "." + t.stage;
        {
            std::ofstream out(path, std::ios::binary);
            out << t.text;
        }
        const std::string logPath = path + ".log";
        const std::string command = "glslangValidator -S " + t.stage + " '" + path + "' > '" + logPath + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream logFile(logPath);
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << t.name << ":\n" << log;
        std::remove(path.c_str());
        std::remove(logPath.c_str());
    }
}

}  // namespace
