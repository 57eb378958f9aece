// Composition of effect sources into the framework's program texts.
#include <gtest/gtest.h>

#include <string>

#include "fx/Compose.h"
#include "DotweaverShaders.h"
#include "Shaders.h"

namespace {

struct CallCase {
    const char* text;
    const char* expected;
    const char* why;
};

TEST(ReplaceCalls, RewritesOnlyRealCalls) {
    const CallCase cases[] = {
        {"pow(a, b)", "fxPow(a, b)", "plain call"},
        {"x = pow  \t(a, b);", "x = fxPow  \t(a, b);", "spaces and tabs before the bracket"},
        {"pow\n(a, b)", "pow\n(a, b)", "a newline before the bracket blocks the rewrite"},
        {"mypow(a)", "mypow(a)", "letter before the name"},
        {"x2pow(a)", "x2pow(a)", "digit before the name"},
        {"_pow(a)", "_pow(a)", "underscore before the name"},
        {"v.pow(a)", "v.pow(a)", "member access"},
        {"power(a)", "power(a)", "longer name starting with the name"},
        {"a = pow", "a = pow", "name at the very end of the text"},
        {"pow pow(1)", "pow fxPow(1)", "only the occurrence followed by a bracket"},
        {"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)", "nested calls"},
        {"// pow(x) in a comment", "// fxPow(x) in a comment", "comments are not special"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fx::ReplaceCalls(c.text, "pow", "fxPow"), c.expected) << c.why;
    }
}

TEST(RewriteSafeMath, RoutesTheSevenBuiltinsThroughGuards) {
    const std::string in =
        "smoothstep(0.0, 1.0, x); normalize(v); sqrt(x); pow(x, y); atan(y, x); log2(x); log(x);";
    const std::string out =
        "fxSmoothstep(0.0, 1.0, x); fxNormalize(v); fxSqrt(x); fxPow(x, y); fxAtan(y, x); fxLog2(x); fxLog(x);";
    EXPECT_EQ(fx::RewriteSafeMath(in), out);
}

TEST(RewriteSafeMath, LeavesGuardedAndLookalikeNamesAlone) {
    const char* const untouched[] = {
        "inversesqrt(x)", "fxPow(x, y)", "fxSqrt(x)", "fxLog2(x)", "fxSmoothstep(a, b, x)",
        "float y = x * sqrt", "logistic(x)", "atanh(x)",
    };
    for (const char* text : untouched) {
        EXPECT_EQ(fx::RewriteSafeMath(text), text);
    }
}

TEST(ReplaceAll, RenamesInsideIdentifiersAndComments) {
    EXPECT_EQ(fx::ReplaceAll("vec2 p = i_uv; // i_uv\nfloat my_i_uvx;", "i_uv", "fxUV"),
              "vec2 p = fxUV; // fxUV\nfloat my_fxUVx;");
    // Resumes behind the inserted text, so a replacement containing the pattern cannot loop.
    EXPECT_EQ(fx::ReplaceAll("aa", "a", "aa"), "aaaa");
}

TEST(ComposeMainText, DefineBlockThenHeadThenGuardsThenRewrittenBody) {
    fx::MainTextFlags flags;
    flags.genericInertia = true;
    flags.make3D = false;
    flags.motionReveal = true;
    flags.brand = false;
    const std::string source = "void main() { fragColor = vec4(sqrt(i_uv.x)); }\nvoid main() {}\n";
    const std::string text = fx::ComposeMainText(source, flags);

    const std::string defines =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0";
    ASSERT_EQ(text.compare(0, defines.size(), defines), 0);
    size_t at = defines.size();
    ASSERT_EQ(text.compare(at, std::string(kFxMainHead).size(), kFxMainHead), 0);
    at += std::string(kFxMainHead).size();
    // The guards themselves keep calling the built-ins.
    ASSERT_EQ(text.compare(at, std::string(kFxSafeMath).size(), kFxSafeMath), 0);
    at += std::string(kFxSafeMath).size();
    const std::string body = text.substr(at);
    EXPECT_EQ(body, fx::RewriteSafeMath(std::string(kFxCommon) +
                                        "void fxMainQor() { fragColor = vec4(sqrt(fxUV.x)); }\nvoid main() {}\n" +
                                        kFxMainWrapper));
    EXPECT_NE(body.find("void fxMainQor() { fragColor = vec4(fxSqrt(fxUV.x)); }\nvoid main() {}"),
              std::string::npos)
        << "only the first main is renamed; i_uv becomes fxUV";
}

TEST(ComposeMainText, SourceWithoutMainIsComposedUnchanged) {
    const std::string text = fx::ComposeMainText("void mainImage() {}\n", fx::MainTextFlags{});
    EXPECT_NE(text.find("void mainImage() {}\n"), std::string::npos);
    EXPECT_EQ(text.find("void fxMainQor()"), text.find("void fxMainQor()", 0));
}

TEST(ComposeSideTexts, KeepEffectCodeUnrenamedAndUndefined) {
    const std::string source = "vec4 fxPre(vec2 p) { return texture(inputTexture, i_uv); }\n"
                               "vec4 fxState(vec2 p) { return vec4(pow(p.x, 2.0)); }\n"
                               "void main() { fragColor = vec4(0.0); }\n";
    for (int side = 0; side < 2; ++side) {
        const std::string text = side == 0 ? fx::ComposePreText(source) : fx::ComposeStateText(source);
        const std::string head = side == 0 ? kFxPreHead : kFxStateHead;
        const std::string mainText = side == 0 ? kFxPreMain : kFxStateMain;
        SCOPED_TRACE(side == 0 ? "pre-pass" : "memory pass");
        EXPECT_EQ(text.compare(0, head.size(), head), 0);
        EXPECT_NE(text.find("texture(inputTexture, i_uv)"), std::string::npos);
        EXPECT_NE(text.find("void fxUnusedMainQor()"), std::string::npos);
        EXPECT_NE(text.find("fxPow(p.x, 2.0)"), std::string::npos);
        EXPECT_EQ(text.find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(text.find("FX_MAKE_3D"), std::string::npos);
        EXPECT_EQ(text.find("FX_MOTION_REVEAL"), std::string::npos);
        EXPECT_EQ(text.find("#define FX_BRAND"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - mainText.size()), fx::RewriteSafeMath(mainText));
    }
}

TEST(BodyPhysicsDetection, PlainCaseSensitiveSubstrings) {
    EXPECT_TRUE(fx::HandlesBodyPhysics("vec2 v = bodyVel(uv);"));
    EXPECT_TRUE(fx::HandlesBodyPhysics("// no inertia here"));
    EXPECT_FALSE(fx::HandlesBodyPhysics("float Inertia2; vec2 BodyVel;"));
}

TEST(EmbeddedTexts, JoinWithoutSeparators) {
    const char* const joined[] = {kFxMainHead, kFxSafeMath, kFxCommon,    kFxMainWrapper,
                                  kFxPreHead,  kFxPreMain,  kFxStateHead, kFxStateMain};
    for (const char* text : joined) {
        const std::string t(text);
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(t.front() == '\n' || t.front() == '#') << t.substr(0, 40);
        EXPECT_EQ(t.back(), '\n') << t.substr(0, 40);
    }
    EXPECT_EQ(std::string(kFxMainHead).front(), '\n');
    EXPECT_EQ(std::string(kDotweaverFS).back(), '\n');
    EXPECT_EQ(std::string(kFxPreHead).rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(std::string(kFxStateHead).rfind("#define FX_STATE 1\n", 0), 0u);
}

TEST(EmbeddedTexts, DotweaverLeavesGenericInertiaOn) {
    EXPECT_FALSE(fx::HandlesBodyPhysics(kDotweaverFS));
    const std::string source(kDotweaverFS);
    EXPECT_NE(source.find("void main()"), std::string::npos);
    EXPECT_NE(source.find("ZYNE helpers"), std::string::npos);
    EXPECT_NE(source.find("end ZYNE helpers"), std::string::npos);
}

}  // namespace
