// Every GLSL text the plugin compiles passes the reference compiler, so no driver leniency hides an
// error that a stricter vendor would report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "debris/DebrisLayer.h"
#include "DebrisShaders.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "FrameworkAccess.h"
#include "FfglShaders.h"
#include "Shaders.h"

using fxtest::FrameworkAccess;

namespace {

// Builds every shader text the plugin can hand to a driver and checks it with glslangValidator,
// the reference GLSL compiler. Small effect classes compose themselves with different options, and
// their texts are collected, next to the stage and debris programs, as named ShaderText values.
// One test sends the whole collection to a single validator process and sorts the log by file.
// Others send one text at a time through RunValidator and read the preprocessed result, to see how
// composition rewrote calls, coordinates and the main function. Tests that need the tool skip
// themselves when it is not installed; the comparison of scanned and embedded texts runs without
// it.
struct ShaderText {
    // Becomes the file name in the validation folder, so it has to be unique within one list: a
    // second text of the same name and stage would overwrite the first. It also stands between
    // single quotes on a shell command line, so it must not contain one.
    std::string name;
    // Used as the file suffix, from which the validator takes the stage when it gets many files at
    // once, and as the value of its -S option.
    std::string stage;  // "vert" or "frag"
    std::string text;
};

// An effect that enables everything composition can produce, with its own helpers.
class FullEffect : public FXBase {
public:
    // Parameters and the enabling calls come first and ComposeEffect last, because composition
    // works from what the effect has declared by then. With ownMotion the effect declares a
    // Motion_Sens parameter itself, which covers an effect that brings its own control of that
    // name.
    FullEffect(bool with3D, bool ownMotion, bool genericInertia, const std::string& source,
               const std::vector<const char*>& extraParams = {}) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        for (const char* name : extraParams) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        if (ownMotion) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        EnablePre();
        EnableState();
        fx::ComposeOptions options;
        options.with3D = with3D;
        options.autoMaterial = 1;
        options.genericInertia = genericInertia;
        ComposeEffect(source, options);
    }
};

// Uses the brand kit, so the main text has FX_BRAND 1 and calls brandScreen.
class BrandEffect : public FXBase {
public:
    // The brand flag and the four history frames are set before composing, since the source given
    // here calls both the brand helpers and echoAt.
    explicit BrandEffect(const char* source) {
        brandOverlay = true;
        EnableHistory(4);
        fx::ComposeOptions options;
        options.maskPreset = 2;
        ComposeEffect(source, options);
    }
};

// Calls the brand helpers with both element indices and mixes them with echo reads. The picture
// has no meaning; the text only has to make the compiler resolve each of these signatures.
const char* const kBrandSource =
    "void main() { vec2 uv = i_uv / maxUV; vec2 P = toP(uv);\n"
    "    float t = max(brandLB(0, P, vec2(0.1), 0.1, 1.0), brandRB(1, P, vec2(0.9, 0.1), 0.1, 0.5));\n"
    "    vec4 l = brandLogoBeside(P, vec2(0.1), 0.1) + brandLogoAfter(P, vec2(0.1), 0.1, brandW(0) * 0.1);\n"
    "    fragColor = safePM(over(l, vec4(vec3(t), t)) + brandLogoPM(uv) * brandLogoGap(0.1)\n"
    "                       + echoAt(1, uv) * echoAge.y + vec4(brandC(0, P, vec2(0.5), 0.1))); }\n";

// A sample plugin's GLSL, read from its source file, composed the way the sample composes it.
class SampleEffect : public FXBase {
public:
    // The sample is not linked in. Its GLSL is cut out of the C++ file, and the arguments repeat
    // the parameters and enabling calls the sample makes, so a sample that gains a parameter needs
    // its row in AllTexts changed too.
    SampleEffect(const std::string& file, const std::vector<const char*>& params, bool state, bool pre, int echoes,
                 bool brand) {
        std::ifstream in(std::string(FX_SOURCE_DIR) + "/samples/" + file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Finds the first raw string literal with an empty delimiter; the shader has to be that
        // one. If the file cannot be read, the text is empty, both searches give npos and source
        // stays empty, which AllTexts reports through its search for "void main()".
        const size_t begin = text.find("R\"(");
        const size_t end = text.find(")\"", begin);
        // The opening mark is three characters long. With begin at 10 and end at 50 the shader
        // starts at 13 and is 50 - 10 - 3 = 37 characters long.
        if (begin != std::string::npos && end != std::string::npos) source = text.substr(begin + 3, end - begin - 3);
        for (const char* name : params) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        if (state) EnableState();
        if (pre) EnablePre();
        if (echoes > 0) EnableHistory(echoes);
        brandOverlay = brand;
        fx::ComposeOptions options;
        options.maskPreset = 2;
        options.genericInertia = false;  // as every sample composes itself
        ComposeEffect(source, options);
    }
    std::string source;
};

// Reads the physics functions inertiaD and bodyVel in its state pass, and the parameter Amount in
// its pre-pass, so the side passes are checked with their own use of parameters, of each other's
// targets and of the motion data.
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
    // Composes the main text with the defines of one variant key, so each program variant can be
    // validated without a GL context.
    std::string VariantText(std::uint32_t key) const { return CreateFragmentText(GetFragmentShader(), VariantDefines(key)); }
};

// The stages' own programs: every "NAME.frag.glsl" and "NAME.vert.glsl" of the framework's shader
// folder is a whole text, embedded as it is, so a new stage's text is covered without a line here.
std::vector<ShaderText> StageTexts() {
    namespace fs = std::filesystem;
    std::vector<ShaderText> texts;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(FX_SOURCE_DIR) / "src" / "shaders")) {
        files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the list, and with it the log, the
    // same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        for (const char* stage : {"frag", "vert"}) {
            const std::string suffix = std::string(".") + stage + ".glsl";
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // name shorter than the suffix. It also refuses a file that is only a suffix.
            // "blur.frag.glsl" has 14 characters and the suffix 10, so the stage text is named by
            // the first 4, "blur".
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                // Binary mode keeps the bytes as they are, which the exact comparison with the
                // embedded texts relies on.
                std::ifstream in(file, std::ios::binary);
                texts.push_back({name.substr(0, name.size() - suffix.size()), stage,
                                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
            }
        }
    }
    return texts;
}

// Each effect object lives only while its texts are taken, and the texts are copied out as
// strings. State and pre-pass sources go through CreateFragmentText like the main one, so they are
// validated in the form in which they are complete.
std::vector<ShaderText> AllTexts() {
    std::vector<ShaderText> texts = {{"pass", "vert", kPassVS}, {"effect", "vert", kEffectVS}};
    const std::vector<ShaderText> stageTexts = StageTexts();
    texts.insert(texts.end(), stageTexts.begin(), stageTexts.end());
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
        // An EXPECT, since the fatal ASSERT macros can only be used in functions returning void.
        // An unreadable sample is recorded as a failure here and the remaining texts are still
        // collected.
        EXPECT_NE(fx.source.find("void main()"), std::string::npos) << sample.file;
        const std::string name = sample.name;
        texts.push_back({name + "_main", "frag", fx.CreateFragmentText(fx.GetFragmentShader())});
        if (sample.state) texts.push_back({name + "_state", "frag", fx.CreateFragmentText(FrameworkAccess::StateSource(fx))});
        if (sample.pre) texts.push_back({name + "_pre", "frag", fx.CreateFragmentText(FrameworkAccess::PreSource(fx))});
    }
    BrandEffect brand(kBrandSource);
    texts.push_back({"brand_main", "frag", brand.CreateFragmentText(brand.GetFragmentShader())});
    DotweaverVariants dotweaver;
    texts.push_back({"dotweaver_main", "frag", dotweaver.CreateFragmentText(dotweaver.GetFragmentShader())});
    // Program variants: every look, crack and volume combination with the framework's stages all off
    // and all on, and every framework combination with the default look.
    std::vector<std::uint32_t> keys;
    // A key holds the framework's stages in its low three bits and the effect's choices above
    // them. Of the 16 effect values, 3, 7, 11 and 15 are skipped, leaving 12 with two keys each:
    // effect bits 5, for example, give 40 with all stages off and 47 with all on.
    for (std::uint32_t effectBits = 0; effectBits < 16; ++effectBits) {
        if ((effectBits & 3u) == 3u) continue;  // three looks in two bits
        keys.push_back(effectBits << 3);
        keys.push_back(effectBits << 3 | 7u);
    }
    // Covers the mixed stage combinations, keys 33 to 38. The values 0 and 7 are left out because
    // the loop above already added them as 32 and 39, so no key occurs twice and the names stay
    // unique.
    for (std::uint32_t stages = 1; stages < 7; ++stages) keys.push_back(4u << 3 | stages);
    for (std::uint32_t key : keys) {
        texts.push_back({"dotweaver_variant" + std::to_string(key), "frag", dotweaver.VariantText(key)});
    }
    // The opposite corner to the effect named full below: no 3D, its own motion parameter, and a
    // source that reads the physics itself instead of taking the generic displacement.
    FullEffect plain(false, true, false, kSideSource);
    texts.push_back({"plain_main", "frag", plain.CreateFragmentText(plain.GetFragmentShader())});
    texts.push_back({"plain_pre", "frag", plain.CreateFragmentText(FrameworkAccess::PreSource(plain))});
    texts.push_back({"plain_state", "frag", plain.CreateFragmentText(FrameworkAccess::StateSource(plain))});
    // The debris layer's passes, and its piece draw in general and for each material shape.
    texts.push_back({"debris_sim", "frag", debris::DebrisSimSource()});
    texts.push_back({"debris_atlas", "frag", debris::DebrisAtlasSource()});
    texts.push_back({"debris_composite", "frag", debris::DebrisCompositeSource()});
    texts.push_back({"debris_composite_without_front_glow", "frag", debris::DebrisCompositeSource(false)});
    texts.push_back({"debris_enlarge", "frag", debris::DebrisEnlargeSource()});
    texts.push_back({"debris_draw_vertex", "vert", debris::DebrisDrawVertexSource()});
    texts.push_back({"debris_shadow", "frag", debris::DebrisShadowSource()});
    texts.push_back({"debris_draw", "frag", debris::DebrisDrawSource(-1)});
    for (int shape = 0; shape < debris::kDebrisShapes; ++shape) {
        texts.push_back({"debris_draw_shape" + std::to_string(shape), "frag", debris::DebrisDrawSource(shape)});
    }
    // Combines 3D, the generic displacement and a source that calls the echo functions although
    // this effect never enables history, so those functions have to compile without any echo
    // frames as well.
    FullEffect full(true, false, true, kPlainSource);
    texts.push_back({"full_main", "frag", full.CreateFragmentText(full.GetFragmentShader())});
    texts.push_back({"full_pre", "frag", full.CreateFragmentText(FrameworkAccess::PreSource(full))});
    texts.push_back({"full_state", "frag", full.CreateFragmentText(FrameworkAccess::StateSource(full))});
    return texts;
}

// The shell's exit status is 0 only when the program was found and ran; a missing program gives a
// non-zero status. The output is discarded to keep the test log readable.
bool HaveValidator() { return std::system("glslangValidator --version > /dev/null 2>&1") == 0; }
// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would go on.
#define FX_REQUIRE_VALIDATOR()                                                                         \
    if (!HaveValidator()) GTEST_SKIP() << "glslangValidator is not installed (scripts/install-deps.sh installs it)"

// Runs the reference compiler on one text (with "-E": only its preprocessor); true when it accepts
// the text. Its output (the log, or the preprocessed text) goes to *output.
// A folder of this run's own: tests run in parallel processes, and other test runs on the machine
// write texts of the same names. "" when none can be made.
std::string PrivateDir() {
    std::string pattern = testing::TempDir() + "fx_glsl_XXXXXX";
    // mkdtemp creates the folder and writes its name over the six X characters in place, so
    // pattern holds the real path afterwards. The added slash lets callers append a file name
    // directly.
    return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

// Writes the text to a fresh folder, runs the tool on it and reads the log back before deleting
// everything. Only exit status 0 counts as accepted. The output is filled on failure too, so
// callers can always print it.
bool RunValidator(const ShaderText& t, const std::string& flags, std::string* output) {
    const std::string dir = PrivateDir();
    if (dir.empty()) {
        *output = "cannot make a folder in " + testing::TempDir();
        return false;
    }
    const std::string path = dir + t.name + "." + t.stage;
    {
        // The inner block closes the stream, so the whole text is on disk before the validator
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << t.text;
    }
    const std::string logPath = path + ".log";
    const std::string command =
        "glslangValidator " + flags + " -S " + t.stage + " '" + path + "' > '" + logPath + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream logFile(logPath);
    output->assign(std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::remove(logPath.c_str());
    // rmdir removes only an empty folder, so the text and its log have to be deleted first.
    rmdir(dir.c_str());
    return status == 0;
}

// One validator process for all texts (starting one per text cost more than the compiling): it
// prints each file's name on a line of its own, then that file's messages.
TEST(GlslValidator, EveryProgramTextCompiles) {
    FX_REQUIRE_VALIDATOR();
    const std::string dir = PrivateDir();
    ASSERT_FALSE(dir.empty()) << "cannot make a folder in " << testing::TempDir();
    const std::vector<ShaderText> texts = AllTexts();
    std::vector<std::string> paths;
    std::string command = "glslangValidator";
    for (const ShaderText& t : texts) {
        // The file's suffix names the stage.
        paths.push_back(dir + t.name + "." + t.stage);
        // The stream is closed at the end of each round, so all files are complete before the one
        // command below starts.
        std::ofstream out(paths.back(), std::ios::binary);
        out << t.text;
        command += " '" + paths.back() + "'";
    }
    const std::string logPath = dir + "glslang.log";
    const int status = std::system((command + " > '" + logPath + "' 2>&1").c_str());
    std::map<std::string, std::string> messages;
    // Points at the messages of the file named last. Elements of a std::map keep their address
    // when others are inserted, so the pointer stays valid while the map grows. Lines before the
    // first file name are kept in the full log only.
    std::string* current = nullptr;
    std::ifstream logFile(logPath);
    std::string log, line;
    while (std::getline(logFile, line)) {
        log += line + "\n";
        if (std::find(paths.begin(), paths.end(), line) != paths.end()) {
            // Looking up the key creates an empty entry, so a file without any messages still
            // counts as validated below.
            current = &messages[line];
        } else if (current) {
            *current += line + "\n";
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        // A text the tool never named would otherwise pass unnoticed, since no messages look the
        // same as no errors.
        ASSERT_EQ(messages.count(paths[i]), 1u) << texts[i].name << " was not validated:\n" << log;
        EXPECT_EQ(messages[paths[i]].find("ERROR"), std::string::npos) << texts[i].name << ":\n" << messages[paths[i]];
        std::remove(paths[i].c_str());
    }
    EXPECT_EQ(status, 0) << log;
    std::remove(logPath.c_str());
    rmdir(dir.c_str());
}

// The folder scan reads the very texts the plugin embeds (these at least), so it validates what ships.
TEST(GlslValidator, TheStageTextsReadFromTheFolderAreTheEmbeddedOnes) {
    const std::vector<ShaderText> scanned = StageTexts();
    // A selection, not the full list: additional files in the folder are fine, but each of these
    // must be found there under its name, as a fragment text, and match the embedded constant byte
    // for byte.
    const struct {
        const char* name;
        const char* embedded;
    } known[] = {{"mask", kMaskFS},       {"blur", kBlurFS},           {"field_smooth", kFieldSmoothFS},
                 {"blit", kBlitFS},       {"stab", kStabFS},           {"reveal", kRevealFS},
                 {"reveal_change", kRevealChangeFS}, {"flow_terms", kFlowTermsFS}, {"flow_rows", kFlowRowsFS},
                 {"motion", kMotionFS},   {"phys", kPhysFS},           {"inertia", kInertiaFS},
                 {"echo_copy", kEchoCopyFS}};
    for (const auto& k : known) {
        const auto it = std::find_if(scanned.begin(), scanned.end(), [&](const ShaderText& t) { return t.name == k.name; });
        ASSERT_NE(it, scanned.end()) << k.name;
        EXPECT_EQ(it->stage, "frag");
        EXPECT_EQ(it->text, k.embedded) << k.name;
    }
}

// One call of a guarded built-in: its result type and the argument types, in the built-in's order.
struct BuiltinCall {
    const char* name;
    const char* result;
    std::vector<const char*> args;
};

// Every overload GLSL 4.10 declares for the seven guarded built-ins.
std::vector<BuiltinCall> GuardedOverloads() {
    std::vector<BuiltinCall> calls;
    const char* const genType[] = {"float", "vec2", "vec3", "vec4"};
    const char* const genDType[] = {"double", "dvec2", "dvec3", "dvec4"};
    for (const char* t : genType) {
        calls.push_back({"pow", t, {t, t}});
        calls.push_back({"sqrt", t, {t}});
        calls.push_back({"log", t, {t}});
        calls.push_back({"log2", t, {t}});
        calls.push_back({"atan", t, {t, t}});
        calls.push_back({"atan", t, {t}});
        calls.push_back({"normalize", t, {t}});
        calls.push_back({"smoothstep", t, {t, t, t}});
        // For t = "float" this repeats the row above. That does no harm, because EffectCalling
        // gives each call a function with its own number.
        calls.push_back({"smoothstep", t, {"float", "float", t}});
    }
    // GLSL 4.10 has no double versions of pow, log, log2 and atan, so only three built-ins appear
    // here. The list comes to 4 x 9 + 4 x 4 = 52 calls.
    for (const char* t : genDType) {
        calls.push_back({"sqrt", t, {t}});
        calls.push_back({"normalize", t, {t}});
        calls.push_back({"smoothstep", t, {t, t, t}});
        calls.push_back({"smoothstep", t, {"double", "double", t}});
    }
    return calls;
}

// A main text whose effect makes the given calls, one function each.
std::string EffectCalling(const std::vector<BuiltinCall>& calls) {
    // The first call, pow on floats, becomes "float call0(float a0, float a1) { return pow(a0,
    // a1); }". Numbered names let the test find each call again, and the first argument is always
    // a0.
    std::string source;
    for (size_t i = 0; i < calls.size(); ++i) {
        const BuiltinCall& c = calls[i];
        std::string params, args;
        for (size_t a = 0; a < c.args.size(); ++a) {
            params += std::string(a ? ", " : "") + c.args[a] + " a" + std::to_string(a);
            args += std::string(a ? ", " : "") + "a" + std::to_string(a);
        }
        source += std::string(c.result) + " call" + std::to_string(i) + "(" + params + ") { return " + c.name + "(" +
                  args + "); }\n";
    }
    return source + "void main() { fragColor = vec4(0.0); }\n";
}

TEST(GlslValidator, EveryOverloadOfEveryGuardedBuiltinComposesAndReachesItsGuard) {
    FX_REQUIRE_VALIDATOR();
    const std::vector<BuiltinCall> calls = GuardedOverloads();
    FullEffect fx(true, false, true, EffectCalling(calls));
    const ShaderText text{"overloads", "frag", fx.CreateFragmentText(fx.GetFragmentShader())};
    std::string log;
    // Compiling comes first: preprocessing alone would accept a guard that lacks an overload for
    // these argument types.
    ASSERT_TRUE(RunValidator(text, "", &log)) << log;
    std::string preprocessed;
    ASSERT_TRUE(RunValidator(text, "-E", &preprocessed)) << preprocessed;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string guard = calls[i].name;
        // Turns "pow" into "Pow", so the expected start of the body is "return fxPow(a0". The
        // bracket in it keeps fxLog from matching fxLog2.
        guard[0] = static_cast<char>(guard[0] - 'a' + 'A');
        const std::string expected = "return fx" + guard + "(a0";
        // The bracket after the number keeps call1 from matching call10.
        const size_t at = preprocessed.find("call" + std::to_string(i) + "(");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(preprocessed.compare(preprocessed.find("return", at), expected.size(), expected), 0)
            << calls[i].name << " returning " << calls[i].result;
    }
}

// The preprocessed main text with every blank left out: two sources that differ only in comments
// and layout give the same program.
std::string ProgramTokens(const std::string& source, const std::vector<const char*>& params = {}) {
    // Preprocessing drops the comments and the loop below drops the blanks, so text compared with
    // the result has to be written without blanks, as in "fragColor=vec4(".
    FullEffect fx(false, false, true, source, params);
    std::string out;
    EXPECT_TRUE(RunValidator({"tokens", "frag", fx.CreateFragmentText(fx.GetFragmentShader())}, "-E", &out)) << out;
    std::string compact;
    for (char c : out) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
    }
    return compact;
}

// "" when the texts are equal, else both around the first place they differ.
std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Shows up to 60 characters before the difference and 60 from it on: a difference at 75 prints
    // from 15, one at 20 from 0. The start never lies past the end of either text, which substr
    // requires.
    const size_t from = at > 60 ? at - 60 : 0;
    return "at " + std::to_string(at) + ":\n  " + a.substr(from, 120) + "\n  " + b.substr(from, 120);
}

TEST(GlslValidator, CommentsAndLayoutChangeNothing) {
    FX_REQUIRE_VALIDATOR();
    const std::string plain =
        "void main() {\n    vec2 uv = i_uv / maxUV;\n    fragColor = vec4(pow(uv.x, 2.0), atan(uv.y, uv.x), 0.0, 1.0);\n}\n";
    // The comments name physics functions, the coordinate, main and guarded built-ins with the
    // wrong number of arguments, and the code splits main and pow from their brackets. If
    // composition took any of this for a use, the tokens would differ from the plain source's.
    const std::string commented =
        "// void main() { inertia, bodyVel, i_uv, pow(x) }\n"
        "void /* i_uv */ main /* main() */ ( ) // fxMainQor\n"
        "{\n    vec2 uv = i_uv /* i_uv */ / maxUV; // pow(a, b) log(x)\n"
        "    fragColor = vec4(pow\n    (uv.x, 2.0), atan /* y, x */ (uv.y, uv.x), 0.0, 1.0);\n}\n";
    const std::string expected = ProgramTokens(plain);
    EXPECT_EQ(FirstDifference(ProgramTokens(commented), expected), "");
    // Composition renames main to fxMainQor and keeps its parameter list as written. Only the
    // first "fxMainQor()" in the expected tokens, 11 characters, is exchanged for the void form;
    // everything after it has to be identical.
    const std::string voidMain = std::string(plain).replace(plain.find("main()"), 6, "main(void)");
    EXPECT_EQ(FirstDifference(ProgramTokens(voidMain),
                              std::string(expected).replace(expected.find("fxMainQor()"), 11, "fxMainQor(void)")),
              "");
}

TEST(GlslValidator, ParameterNamesContainingTheCoordinateKeepTheirNames) {
    FX_REQUIRE_VALIDATOR();
    // The coordinate's name stands at the start of one parameter and at the end of the other. Only
    // the whole identifier i_uv may become fxUV; replacing it as plain text would leave names that
    // no parameter declares.
    const std::vector<const char*> params = {"i_uv_Gain", "Mix_i_uv"};
    const std::string source =
        "void main() { fragColor = vec4(i_uv * i_uv_Gain, Mix_i_uv, 1.0); }\n";
    FullEffect fx(false, false, true, source, params);
    std::string log;
    EXPECT_TRUE(RunValidator({"param_names", "frag", fx.CreateFragmentText(fx.GetFragmentShader())}, "", &log))
        << log;
    const std::string tokens = ProgramTokens(source, params);
    EXPECT_NE(tokens.find("fragColor=vec4(fxUV*i_uv_Gain,Mix_i_uv,1.0);"), std::string::npos) << tokens;
}

}  // namespace
