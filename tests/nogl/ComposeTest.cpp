// Composition of effect sources into the framework's program texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "fx/Compose.h"
#include "fx/FXBase.h"
#include "fx/FrameworkRules.h"
#include "DotweaverShaders.h"
#include "Shaders.h"

namespace {

// One spelling of an entry function and the exact text RenameMain must return for it. The whole
// string is compared, so spaces, line breaks and comments between the tokens have to survive
// unchanged. A row with equal source and expected says that nothing may be renamed.
struct RenameCase {
    const char* source;
    const char* expected;
    const char* why;
};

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
    // EXPECT rather than ASSERT, so one failing spelling does not hide the results of the rows
    // after it.
    for (const auto& c : cases) {
        EXPECT_EQ(fx::RenameMain(c.source, "fxM"), c.expected) << c.why;
    }
}

// The expected text is joined from the same embedded constants that the composer uses, so editing
// a shader text does not break this test. Changing the order of the pieces, or what stands between
// them, does.
TEST(ComposeMainText, DefinesHeadGuardsLibraryThenTheEffectUnderTheCoordinateRoute) {
    // The flags give 1, 0, 1, 0. A switch that is off must still be defined, as 0: leaving its
    // line out when the flag is false would fail the comparison.
    fx::MainTextFlags flags;
    flags.genericInertia = true;
    flags.make3D = false;
    flags.motionReveal = true;
    flags.brand = false;
    // i_uv stands once in code and once in a trailing comment, and both must come out as written.
    // The redirection to fxUV is done by a macro around the effect's text, not by editing it.
    const std::string source = "void main() { fragColor = vec4(sqrt(i_uv.x)); } // i_uv\n";
    const std::string text = fx::ComposeMainText(source, flags);
    // RuleDefines ends without a line break, so the head right after it has to begin with one. The
    // route for i_uv opens after the library and is undone before the wrapper, so it covers the
    // effect's text alone. The extra line break before #undef keeps that directive at the start of
    // a line even when a source does not end with one.
    const std::string expected =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n" +
        fx::RuleDefines() + kFxMainHead + kFxSafeMath + kFxCommon + "#define i_uv fxUV\n" +
        "void fxMainQor() { fragColor = vec4(sqrt(i_uv.x)); } // i_uv\n" + "\n#undef i_uv\n" + kFxMainWrapper;
    EXPECT_EQ(text, expected) << "the effect's text is kept as written; only main is renamed";
}

TEST(ComposeSideTexts, NoFeatureDefinesNoCoordinateRoute) {
    // One source carries both hooks and a main, as both side programs are composed from the same
    // effect text. Its i_uv must stay unrouted here, unlike in the main program.
    const std::string source = "vec4 fxPre(vec2 p) { return texture(inputTexture, i_uv); }\n"
                               "vec4 fxState(vec2 p) { return vec4(pow(p.x, 2.0)); }\n"
                               "void main(void) { fragColor = vec4(0.0); }\n";
    for (int side = 0; side < 2; ++side) {
        const std::string text = side == 0 ? fx::ComposePreText(source) : fx::ComposeStateText(source);
        const std::string head = side == 0 ? kFxPreHead : kFxStateHead;
        const std::string mainText = side == 0 ? kFxPreMain : kFxStateMain;
        SCOPED_TRACE(side == 0 ? "pre-pass" : "memory pass");
        // Here the pass's own head comes first and the rule defines follow it, the reverse of the
        // main program. That puts the guarded math straight after the defines, so the composer has
        // to add the line break that RuleDefines lacks. The effect's main is kept under a name of
        // its own.
        EXPECT_EQ(text, head + fx::RuleDefines() + "\n" + kFxSafeMath + kFxCommon + fx::RenameMain(source, "fxUnusedMainQor") + mainText);
        EXPECT_NE(text.find("void fxUnusedMainQor(void)"), std::string::npos);
        // The last two entries are searched with their #define because a bare name may rightly
        // occur: the source above uses i_uv itself.
        for (const char* absent : {"FX_GENERIC_INERTIA", "FX_MAKE_3D", "FX_MOTION_REVEAL", "#define FX_BRAND",
                                   "#define i_uv"}) {
            EXPECT_EQ(text.find(absent), std::string::npos) << absent;
        }
    }
}

// Thresholds used on both sides must be the same float in C++ and in GLSL, or the two could decide
// differently for a value right at the limit. The test reads each number back out of the generated
// text.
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
    EXPECT_NE(defines.back(), '\n');
    for (const auto& rule : rules) {
        // The space after the name ends the match there, so a longer macro name that begins the
        // same way is not taken for this one.
        const std::string head = std::string("#define ") + rule.name + " ";
        const size_t at = defines.find(head);
        ASSERT_NE(at, std::string::npos) << rule.name;
        // The literal runs from behind the name to the end of its line. The last define has no
        // line break after it: find then returns npos, the computed length is larger than what
        // remains, and substr stops at the end of the text.
        const std::string literal = defines.substr(at + head.size(), defines.find('\n', at) - at - head.size());
        // A float literal in GLSL (a point or an exponent), and the same float once read.
        EXPECT_NE(literal.find_first_of(".e"), std::string::npos) << literal;
        // The comparison is exact, with no tolerance, so the text must carry enough digits for
        // strtof to arrive at the identical float.
        EXPECT_EQ(std::strtof(literal.c_str(), nullptr), rule.value) << rule.name;
    }
}

// The routes are macros, which take effect only on text below them. A guard placed after a route
// would have its call to the built-in replaced by a call to a guard, possibly itself. The last
// "return" in the text marks the end of the last guard's body.
TEST(SafeMath, EndsByRoutingEveryGuardedBuiltin) {
    const std::string text(kFxSafeMath);
    const char* const routes[] = {"#define pow fxPow\n",         "#define sqrt fxSqrt\n", "#define log fxLog\n",
                                  "#define log2 fxLog2\n",       "#define atan fxAtan\n",
                                  "#define normalize fxNormalize\n", "#define smoothstep fxSmoothstep\n"};
    // npos is the largest size_t, so the first route found replaces it and std::min then keeps the
    // earliest position. The ASSERT in the loop keeps a missing route from reaching std::min.
    size_t firstRoute = std::string::npos;
    for (const char* route : routes) {
        const size_t at = text.find(route);
        ASSERT_NE(at, std::string::npos) << route;
        firstRoute = std::min(firstRoute, at);
    }
    // The guards themselves call the built-ins, so every guard comes before the first route.
    EXPECT_LT(text.rfind("return"), firstRoute);
}

// The composers put these texts directly behind one another. If one did not end with a line break,
// a directive opening the next would land at the tail of a line and no longer be a directive.
TEST(EmbeddedTexts, JoinWithoutSeparators) {
    const char* const joined[] = {kFxMainHead, kFxSafeMath, kFxCommon,    kFxMainWrapper,
                                  kFxPreHead,  kFxPreMain,  kFxStateHead, kFxStateMain};
    for (const char* text : joined) {
        const std::string t(text);
        // front() and back() are undefined on an empty string, so this has to stop the test and
        // not just record a failure.
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(t.front() == '\n' || t.front() == '#') << t.substr(0, 40);
        EXPECT_EQ(t.back(), '\n') << t.substr(0, 40);
    }
    // A leading '#' is enough for the other texts, but this one follows RuleDefines, whose last
    // line is left open, so it must bring the line break itself.
    EXPECT_EQ(std::string(kFxMainHead).front(), '\n');
    EXPECT_EQ(std::string(kDotweaverFS).back(), '\n');
    // rfind with position 0 can match only at the very start, which makes it a prefix test: it
    // gives 0 for a match there and npos otherwise.
    EXPECT_EQ(std::string(kFxPreHead).rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(std::string(kFxStateHead).rfind("#define FX_STATE 1\n", 0), 0u);
}

TEST(EmbeddedTexts, DotweaverHasOneMainAndItsHelpers) {
    const std::string source(kDotweaverFS);
    // The searches from the front and from the back meet at one position; a second renamed main
    // would make them differ.
    EXPECT_EQ(fx::RenameMain(source, "fxMainQor").find("void fxMainQor()"),
              fx::RenameMain(source, "fxMainQor").rfind("void fxMainQor()"));
    EXPECT_NE(source.find("ZYNE helpers"), std::string::npos);
    EXPECT_NE(source.find("end ZYNE helpers"), std::string::npos);
}

TEST(DeclaredNames, FileScopeNamesAndMacrosOnly) {
    // The sample covers the awkward forms: blanks around '#', a macro with arguments, several
    // names in one declaration, an array size, a layout qualifier, a struct member, and
    // declarations inside comments.
    const std::string text =
        "#define PI 3.14\n"
        "  #  define fxTwice(x) (2.0 * (x))\n"
        "uniform vec2 maxUV;\n"
        "uniform sampler2D echoTex0, echoTex1;\n"
        "uniform vec4 brandRow[16];\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "const float kA = fxTwice(1.0), kB = 2.0;\n"
        "vec2 fxUV;\n"
        "struct Piece { float size; };\n"
        "// uniform float commented;\n"
        "/* vec4 alsoCommented(vec2 p) { return vec4(0.0); } */\n"
        "vec4 fxPow(vec4 base, vec4 e) { float local = 1.0; return pow(base, e) * local; }\n"
        "float helper(float x);\n";
    // The pairs stand in the order of declaration, and the vectors are compared element by
    // element, so order counts too. "echoTex0, echoTex1" gives two entries, brandRow loses its
    // [16], and a bare prototype such as helper counts as a function.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"PI", "macro"},          {"fxTwice", "macro"},    {"maxUV", "uniform"},   {"echoTex0", "uniform"},
        {"echoTex1", "uniform"},  {"brandRow", "uniform"}, {"fragColor", "variable"}, {"kA", "variable"},
        {"kB", "variable"},       {"fxUV", "variable"},    {"Piece", "struct"},    {"fxPow", "function"},
        {"helper", "function"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const fx::DeclaredName& name : fx::DeclaredNames(text)) got.emplace_back(name.name, name.kind);
    EXPECT_EQ(got, expected) << "parameters (base, e), locals (local, size) and comments are not file-scope names";
}

// An effect whose one parameter has the given name.
class NamedParamEffect : public FXBase {
public:
    // Composition comes last because the name check depends on what was set up before it. FX_STATE
    // shows this below: it is refused once the state is enabled and accepted without it.
    explicit NamedParamEffect(const std::string& name, bool withState = false) {
        AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        if (withState) EnableState();
        ComposeEffect("void main() { fragColor = vec4(0.0); }\n", fx::ComposeOptions{});
    }
};

TEST(ComposeEffect, RefusesAParameterNamedLikeANameOfTheFrameworksTexts) {
    const struct {
        const char* parameter;
        bool withState;
        const char* collidesWith;  // the kind and the text the message must name
    } cases[] = {
        {"maxUV", false, "uniform \"maxUV\" of the common library"},
        {"beatClock", false, "uniform \"beatClock\" of the common library"},
        {"stateDt", false, "uniform \"stateDt\" of the common library"},
        {"safePM", false, "function \"safePM\" of the common library"},
        {"fxPow", false, "function \"fxPow\" of the guarded math"},
        {"pow", false, "macro \"pow\" of the guarded math"},
        {"PI", false, "macro \"PI\" of the common library"},
        {"fxUV", false, "variable \"fxUV\" of the main program's head"},
        {"fxInertiaPre", false, "uniform \"fxInertiaPre\" of the main program's head"},
        {"FX_MAKE_3D", false, "macro \"FX_MAKE_3D\" of the main program's switches"},
        {"FX_INERTIA_MIN", false, "macro \"FX_INERTIA_MIN\" of the main program's switches"},
        {"FX_ON_STUDIO", false, "macro \"FX_ON_STUDIO\" of the program variants' switches"},
        {"time", false, "uniform \"time\" of the plugin's preamble"},
        {"inputTexture", false, "uniform \"inputTexture\" of the plugin's preamble"},
        {"FX_STATE", true, "macro \"FX_STATE\" of the memory pass head"},
    };
    for (const auto& c : cases) {
        NamedParamEffect fx(c.parameter, c.withState);
        const std::string& error = fx.ComposeError();
        // Two fragments are looked for instead of the whole message: the quoted parameter, and the
        // kind of name with the text it comes from. The wording around them can change freely.
        EXPECT_NE(error.find(std::string("Parameter \"") + c.parameter + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(c.collidesWith), std::string::npos) << c.parameter << ": " << error;
        // Refused before anything of GL is asked for.
        const ffgl::FFGLViewportStruct viewport{0, 0, 64, 48};
        // A composition error is kept in the object and makes InitGL fail, which is why this can
        // run without a GL context.
        EXPECT_EQ(fx.InitGL(&viewport), ffgl::FF_FAIL) << c.parameter;
    }
    // Names the texts use only inside their functions, or longer and shorter names, are the effect's.
    for (const char* free : {"Glow", "maxUV2", "UV", "uv", "base", "Pow", "FX_STATE", "stateDtScale"}) {
        // These are near misses: maxUV2 and stateDtScale extend taken names, Pow differs from pow
        // only in case, and FX_STATE is free because this effect has no memory pass.
        NamedParamEffect fx(free);
        EXPECT_EQ(fx.ComposeError(), "") << free;
        EXPECT_FALSE(fx.GetFragmentShader().empty()) << free;
    }
    EXPECT_EQ(ZYNE_Dotweaver().ComposeError(), "") << "the effect's own and the framework's parameters compose";
}

TEST(ComposeEffect, RefusesAParameterTheFrameworkAddsToo) {
    // Two uniforms of one name would not compile, and the frame would read only one of them.
    for (const char* taken :
         {"Debris", "Material", "Scope", "Render_Scale", "Inertia", "Motion_Mode", "Motion_Decay"}) {
        // The name is free in the shader texts but belongs to a parameter that the framework adds
        // itself, so the refusal has to come from comparing parameters. Only the quoted name is
        // expected in the message.
        NamedParamEffect fx(taken);
        EXPECT_NE(fx.ComposeError().find(std::string("\"") + taken + "\""), std::string::npos) << fx.ComposeError();
        const ffgl::FFGLViewportStruct viewport{0, 0, 64, 48};
        EXPECT_EQ(fx.InitGL(&viewport), ffgl::FF_FAIL) << taken;
    }
    // Its own motion sensitivity makes the effect handle motion itself; without the studio look the
    // framework adds no "Studio_3D".
    for (const char* own : {"Motion_Sens", "Studio_3D"}) {
        NamedParamEffect fx(own);
        EXPECT_EQ(fx.ComposeError(), "") << own;
    }
}

}  // namespace
