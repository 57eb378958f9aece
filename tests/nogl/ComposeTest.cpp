// Composition of effect sources into the framework's program texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fx/Compose.h"
#include "fx/FrameworkRules.h"
#include "DotweaverShaders.h"
#include "Shaders.h"

namespace {

// The reason is printed when a case fails, so it should name the spelling or the trap being tried.
// Where the source holds no entry function, both texts are the same.
struct RenameCase {
    const char* source;
    const char* expected;
    const char* why;
};

// The replacement touches the name alone: spacing, comments and line breaks around it come out
// byte for byte, so the compared strings must match in full. Several matches in one text are all
// renamed, since the preprocessor may keep either branch and a declaration has to follow its
// definition.
TEST(RenameMain, FindsEveryLegalSpellingAndNothingElse) {
    const RenameCase cases[] = {
        {"void main() {}", "void fxM() {}", "plain"},
        {"void main(void) {}", "void fxM(void) {}", "an explicit empty parameter list"},
        {"void  main\t( )\n{}", "void  fxM\t( )\n{}", "spaces and tabs between the tokens"},
        {"void\nmain\n(\nvoid\n)\n{}", "void\nfxM\n(\nvoid\n)\n{}", "a line break between every token"},
        {"void /* a */ main /* b */ ( /* c */ ) // d\n{}", "void /* a */ fxM /* b */ ( /* c */ ) // d\n{}",
         "comments between the tokens"},
        {"// void main() was here\nvoid main() {}", "// void main() was here\nvoid fxM() {}",
         "a main in a comment is not the function"},
        {"/* void main() {} */ void main() {}", "/* void main() {} */ void fxM() {}", "nor in a block comment"},
        {"#define ENTRY void main()\nvoid main() {}", "#define ENTRY void main()\nvoid fxM() {}",
         "nor in a directive"},
        {"void main_() {} void mymain() {} int main2;", "void main_() {} void mymain() {} int main2;",
         "longer names"},
        {"float main(float x) { return x; }", "float main(float x) { return x; }", "not the entry's signature"},
        {"void f() { s.main(); }\nvoid main() {}", "void f() { s.main(); }\nvoid fxM() {}",
         "only at file scope"},
        {"#if A\nvoid main() { x(); }\n#else\nvoid main() { y(); }\n#endif\n",
         "#if A\nvoid fxM() { x(); }\n#else\nvoid fxM() { y(); }\n#endif\n",
         "alternative mains under the preprocessor"},
        {"void main();\nvoid main() {}", "void fxM();\nvoid fxM() {}", "a declaration and its definition"},
        {"void mainImage() {}", "void mainImage() {}", "no main: nothing changes, the compile fails later"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fx::RenameMain(c.source, "fxM"), c.expected) << c.why;
    }
}

TEST(ComposeMainText, DefinesHeadGuardsLibraryThenTheEffectUnderTheCoordinateRoute) {
    // The four values alternate between on and off, so two neighbouring flags swapped by mistake
    // would change the expected defines.
    fx::MainTextFlags flags;
    flags.genericInertia = true;
    flags.make3D = false;
    flags.motionReveal = true;
    flags.brand = false;
    // The coordinate name stands once in the code and once in a trailing comment. Both must come
    // through unchanged, because the redirection is done by a macro and not by editing the text.
    const std::string source = "void main() { fragColor = vec4(sqrt(i_uv.x)); } // i_uv\n";
    const std::string text = fx::ComposeMainText(source, flags);
    // Order matters here. The safe-math routes come before the effect so that its sqrt is caught
    // by them. The i_uv macro is opened after the shared library and closed before the wrapper, so
    // that only the effect's text sees fxUV in its place. The line break before #undef keeps the
    // directive on a line of its own even if an effect doesn't end with one.
    const std::string expected =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n" +
        fx::RuleDefines() + kFxMainHead + kFxSafeMath + kFxCommon + "#define i_uv fxUV\n" +
        "void fxMainQor() { fragColor = vec4(sqrt(i_uv.x)); } // i_uv\n" + "\n#undef i_uv\n" + kFxMainWrapper;
    EXPECT_EQ(text, expected) << "the effect's text is kept as written; only main is renamed";
}

TEST(ComposeSideTexts, NoFeatureDefinesNoCoordinateRoute) {
    // One source carries the functions for all passes, and each side text includes the whole of
    // it, main as well.
    const std::string source = "vec4 fxPre(vec2 p) { return texture(inputTexture, i_uv); }\n"
                               "vec4 fxState(vec2 p) { return vec4(pow(p.x, 2.0)); }\n"
                               "void main(void) { fragColor = vec4(0.0); }\n";
    for (int side = 0; side < 2; ++side) {
        const std::string text = side == 0 ? fx::ComposePreText(source) : fx::ComposeStateText(source);
        const std::string head = side == 0 ? kFxPreHead : kFxStateHead;
        const std::string mainText = side == 0 ? kFxPreMain : kFxStateMain;
        SCOPED_TRACE(side == 0 ? "pre-pass" : "memory pass");
        // The rule defines end without a line break, so one is added before the next text. The
        // effect's main gets a name that nothing calls, which leaves the entry point to the pass's
        // own closing text.
        EXPECT_EQ(text, head + fx::RuleDefines() + "\n" + kFxSafeMath + kFxCommon + fx::RenameMain(source, "fxUnusedMainQor") + mainText);
        EXPECT_NE(text.find("void fxUnusedMainQor(void)"), std::string::npos);
        // The coordinate name is searched for together with its #define, because the source itself
        // uses i_uv and the bare name would be found.
        for (const char* absent : {"FX_GENERIC_INERTIA", "FX_MAKE_3D", "FX_MOTION_REVEAL", "#define FX_BRAND",
                                   "#define i_uv"}) {
            EXPECT_EQ(text.find(absent), std::string::npos) << absent;
        }
    }
}

TEST(RuleDefines, GiveTheShaderTheFloatsTheCppTests) {
    const struct {
        const char* name;
        float value;
    } rules[] = {{"FX_REVEAL_MODE_ON", fx::kRevealModeOn},
                 {"FX_REVEAL_MIN_MOTION", fx::kRevealMinMotion},
                 {"FX_STUDIO_MIN", fx::kStudioMin},
                 {"FX_INERTIA_MIN", fx::kInertiaMin},
                 {"FX_VOLUME_MIN", fx::kVolumeMin}};
    const std::string defines = fx::RuleDefines();
    // The composing code supplies the line break that follows, or the text joined after it begins
    // with one.
    EXPECT_NE(defines.back(), '\n');
    for (const auto& rule : rules) {
        // The space after the name keeps a longer name with the same beginning from matching.
        const std::string head = std::string("#define ") + rule.name + " ";
        const size_t at = defines.find(head);
        ASSERT_NE(at, std::string::npos) << rule.name;
        // For the last rule no line break follows, so find gives npos; the length is then huge,
        // and substr cuts it at the end of the text.
        const std::string literal = defines.substr(at + head.size(), defines.find('\n', at) - at - head.size());
        // A float literal in GLSL (a point or an exponent), and the same float once read.
        EXPECT_NE(literal.find_first_of(".e"), std::string::npos) << literal;
        // Exact equality is intended. A literal printed with too few digits would read back as a
        // neighbouring float, and shader and C++ could then decide differently right at a
        // threshold.
        EXPECT_EQ(std::strtof(literal.c_str(), nullptr), rule.value) << rule.name;
    }
}

TEST(SafeMath, EndsByRoutingEveryGuardedBuiltin) {
    const std::string text(kFxSafeMath);
    // Each route is matched as a full line. The space after log and the closing line break keep
    // the entries for log and log2 from being mistaken for each other.
    const char* const routes[] = {"#define pow fxPow\n",         "#define sqrt fxSqrt\n", "#define log fxLog\n",
                                  "#define log2 fxLog2\n",       "#define atan fxAtan\n",
                                  "#define normalize fxNormalize\n", "#define smoothstep fxSmoothstep\n"};
    // npos is the largest size_t, so the first position found replaces it in the minimum.
    size_t firstRoute = std::string::npos;
    for (const char* route : routes) {
        const size_t at = text.find(route);
        ASSERT_NE(at, std::string::npos) << route;
        firstRoute = std::min(firstRoute, at);
    }
    // The guards themselves call the built-ins, so every guard comes before the first route.
    EXPECT_LT(text.rfind("return"), firstRoute);
}

TEST(EmbeddedTexts, JoinWithoutSeparators) {
    const char* const joined[] = {kFxMainHead, kFxSafeMath, kFxCommon,    kFxMainWrapper,
                                  kFxPreHead,  kFxPreMain,  kFxStateHead, kFxStateMain};
    for (const char* text : joined) {
        const std::string t(text);
        ASSERT_FALSE(t.empty());
        // A directive must start its own line. Ending every piece with a line break and starting
        // it with one or with '#' lets the pieces be joined in a row without a directive landing
        // in the middle of a line.
        EXPECT_TRUE(t.front() == '\n' || t.front() == '#') << t.substr(0, 40);
        EXPECT_EQ(t.back(), '\n') << t.substr(0, 40);
    }
    // The main head is held to the stricter form because it directly follows the rule defines,
    // which have no closing line break.
    EXPECT_EQ(std::string(kFxMainHead).front(), '\n');
    EXPECT_EQ(std::string(kDotweaverFS).back(), '\n');
    // Searching backwards from position 0 is a starts-with test: the define has to be the first
    // line, ahead of everything that may depend on it.
    EXPECT_EQ(std::string(kFxPreHead).rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(std::string(kFxStateHead).rfind("#define FX_STATE 1\n", 0), 0u);
}

TEST(EmbeddedTexts, DotweaverHasOneMainAndItsHelpers) {
    const std::string source(kDotweaverFS);
    // When the first and last positions agree, the renamed signature doesn't occur twice.
    EXPECT_EQ(fx::RenameMain(source, "fxMainQor").find("void fxMainQor()"),
              fx::RenameMain(source, "fxMainQor").rfind("void fxMainQor()"));
    EXPECT_NE(source.find("ZYNE helpers"), std::string::npos);
    EXPECT_NE(source.find("end ZYNE helpers"), std::string::npos);
}

}  // namespace
