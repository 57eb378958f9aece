// Every GLSL text the plugin compiles passes the reference compiler, so no driver leniency hides an
// error that a stricter vendor would report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "debris/DebrisLayer.h"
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
    // The debris layer's passes, and its final draw in general and for each material shape.
    texts.push_back({"debris_sim", "frag", kDebrisSimFS});
    texts.push_back({"debris_atlas", "frag", kDebrisAtlasFS});
    texts.push_back({"debris_bin", "frag", fx::DebrisBinSource()});
    texts.push_back({"debris_draw", "frag", fx::DebrisDrawSource(-1)});
    for (int shape = 0; shape < fx::kDebrisShapes; ++shape) {
        texts.push_back({"debris_draw_shape" + std::to_string(shape), "frag", fx::DebrisDrawSource(shape)});
    }
    FullEffect full(true, false, kPlainSource);
    texts.push_back({"full_main", "frag", full.CreateFragmentText(full.GetFragmentShader())});
    texts.push_back({"full_pre", "frag", full.CreateFragmentText(full.PreSource())});
    texts.push_back({"full_state", "frag", full.CreateFragmentText(full.StateSource())});
    return texts;
}

// One validator process for all texts (starting one per text cost more than the compiling): it
// prints each file's name on a line of its own, then that file's messages.
TEST(GlslValidator, EveryProgramTextCompiles) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (scripts/install-deps.sh installs it)";
    }
    // A folder of this run's own: other test runs on the machine write texts of the same names.
    std::string pattern = testing::TempDir() + "fx_glsl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder in " << testing::TempDir();
    const std::string dir = pattern + "/";
    const std::vector<ShaderText> texts = AllTexts();
    std::vector<std::string> paths;
    std::string command = "glslangValidator";
    for (const ShaderText& t : texts) {
        // The file's suffix names the stage.
        paths.push_back(dir + t.name + "." + t.stage);
        std::ofstream out(paths.back(), std::ios::binary);
        out << t.text;
        command += " '" + paths.back() + "'";
    }
    const std::string logPath = dir + "glslang.log";
    const int status = std::system((command + " > '" + logPath + "' 2>&1").c_str());
    std::map<std::string, std::string> messages;
    std::string* current = nullptr;
    std::ifstream logFile(logPath);
    std::string log, line;
    while (std::getline(logFile, line)) {
        log += line + "\n";
        if (std::find(paths.begin(), paths.end(), line) != paths.end()) {
            current = &messages[line];
        } else if (current) {
            *current += line + "\n";
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(messages.count(paths[i]), 1u) << texts[i].name << " was not validated:\n" << log;
        EXPECT_EQ(messages[paths[i]].find("ERROR"), std::string::npos) << texts[i].name << ":\n" << messages[paths[i]];
        std::remove(paths[i].c_str());
    }
    EXPECT_EQ(status, 0) << log;
    std::remove(logPath.c_str());
    rmdir(dir.c_str());
}

}  // namespace
