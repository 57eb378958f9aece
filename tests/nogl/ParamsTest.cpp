// The parameter tables that effects and the framework build, and the fragment text they generate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/dotweaver/DotweaverRules.h"
#include "effects/dotweaver/ZYNE_Dotweaver.h"
#include "fx/FrameworkRules.h"
#include "DotweaverParamTable.h"
#include "FrameworkAccess.h"

using fxtest::FrameworkAccess;
using fxtest::DotweaverTable;
using fxtest::ExpectedParam;

namespace {

// Builds effects and checks what their constructors leave behind: parameters, feature flags and
// generated shader text. The Dotweaver is compared entry by entry with an expected table, which
// the TestEffect cases also use to work out how many parameters the framework adds. TestEffect
// passes chosen options to ComposeEffect, and FrameworkAccess reads back the results that the
// public interface does not show. The last tests pin the exact fragment text and the rules shared
// between C++ and the shader.
TEST(DotweaverParams, TwentyTwoParametersInHostOrder) {
    ZYNE_Dotweaver fx;
    const auto& table = DotweaverTable();
    // Must stop the test on a mismatch: the loop below uses the table's size as the bound for
    // GetParamAt too.
    ASSERT_EQ(fx.GetNumParams(), table.size());
    for (unsigned i = 0; i < table.size(); ++i) {
        const ExpectedParam& e = table[i];
        auto p = fx.GetParamAt(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p->GetName(), e.name);
        EXPECT_EQ(p->GetDisplayName(), e.display);
        EXPECT_EQ(p->GetType(), e.type);
        EXPECT_FLOAT_EQ(p->GetDefault(), e.defaultValue);
        EXPECT_FLOAT_EQ(p->GetValue(), e.defaultValue);
        EXPECT_FLOAT_EQ(p->GetRange().min, e.min);
        EXPECT_FLOAT_EQ(p->GetRange().max, e.max);
        if (e.type == ffgl::FF_TYPE_OPTION) {
            ASSERT_EQ(p->GetNumElements(), e.labels.size());
            for (unsigned k = 0; k < e.labels.size(); ++k) {
                EXPECT_EQ(p->GetElementName(k), e.labels[k]);
                // An option's value is its position in the list, so the third label has to carry
                // 2.0.
                EXPECT_FLOAT_EQ(p->GetElementValue(k), static_cast<float>(k));
            }
        } else {
            // A parameter without options still reports one element, not zero.
            EXPECT_EQ(p->GetNumElements(), 1u);
        }
    }
}

TEST(DotweaverParams, FeatureFlagsAndDefineBlock) {
    ZYNE_Dotweaver fx;
    EXPECT_TRUE(FrameworkAccess::Config(fx).motionField);
    EXPECT_TRUE(FrameworkAccess::Config(fx).motionReveal);
    EXPECT_TRUE(FrameworkAccess::Config(fx).genericInertia);
    EXPECT_FALSE(FrameworkAccess::BrandOverlay(fx));
    EXPECT_EQ(FrameworkAccess::Config(fx).autoMaterial, 2);
    EXPECT_TRUE(FrameworkAccess::PreSource(fx).empty());
    EXPECT_TRUE(FrameworkAccess::StateSource(fx).empty());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the shader begins with these four defines in this order.
    EXPECT_EQ(fx.GetFragmentShader().rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n"
                                           "#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n",
                                           0),
              0u);
}

// Small effects that vary what ComposeEffect sees.
class TestEffect : public FXBase {
public:
    // The effect's own parameters and the pre and state switches come before ComposeEffect, which
    // decides from them what to add. Its parameters follow the effect's own, so the indexes the
    // tests use depend on this order.
    TestEffect(bool ownMotion, bool with3D, int maskPreset, const std::string& source, bool pre = false,
               bool state = false, bool genericInertia = true) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        if (ownMotion) {
            AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.3f, {0.0f, 1.0f}));
        }
        if (pre) EnablePre();
        if (state) EnableState();
        fx::ComposeOptions options;
        options.with3D = with3D;
        // Above the accepted range; the clamp test expects 9 back.
        options.autoMaterial = 42;
        options.maskPreset = maskPreset;
        options.genericInertia = genericInertia;
        ComposeEffect(source, options);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < GetNumParams(); ++i) names.push_back(GetParamAt(i)->GetName());
        return names;
    }
    // The name must belong to an existing parameter, because the lookup result is used unchecked.
    float Default(const char* name) const { return GetParam(name)->GetDefault(); }
};

const char* const kPlainSource = "void main() { fragColor = texture(inputTexture, i_uv); }\n";

TEST(FrameworkParams, OwnMotionSensRemovesTheMotionGroup) {
    TestEffect withMotion(false, true, 0, kPlainSource);
    TestEffect ownMotion(true, true, 0, kPlainSource);
    // What the framework adds with motion and the studio look, as the Dotweaver's table lists it;
    // an effect with its own Motion_Sens goes without the four motion parameters.
    const size_t framework = DotweaverTable().size() - fxtest::kDotweaverOwnParams;
    // The 1 is Amount. In the next line the 2 is Amount and Motion_Sens, and the 4 comes off the
    // framework's share.
    EXPECT_EQ(withMotion.GetNumParams(), 1u + framework);
    EXPECT_EQ(ownMotion.GetNumParams(), 2u + framework - 4u);
    EXPECT_FALSE(FrameworkAccess::Config(ownMotion).motionReveal);
    EXPECT_FALSE(FrameworkAccess::Config(ownMotion).motionField);
    // Amount and Motion_Sens take indexes 0 and 1, so with the motion group gone Studio_3D comes
    // straight after them.
    EXPECT_EQ(ownMotion.Names()[2], "Studio_3D");
    EXPECT_NE(ownMotion.GetFragmentShader().find("#define FX_MOTION_REVEAL 0"), std::string::npos);
}

TEST(FrameworkParams, Without3DThereIsNoStudioLook) {
    TestEffect flat(false, false, 0, kPlainSource);
    const auto names = flat.Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Studio_3D"), 0);
    // Amount is at 0 and the four motion parameters fill 1 to 4, so without the studio look Debris
    // moves up to 5.
    EXPECT_EQ(names[5], "Debris");
    EXPECT_NE(flat.GetFragmentShader().find("#define FX_MAKE_3D 0"), std::string::npos);
}

TEST(FrameworkParams, MaskPresetChoosesScopeAndSource) {
    // Against preset 0, preset 1 changes only the source and preset 2 only the scope. Preset 7 is
    // an unknown number and must give the same defaults as 0.
    struct Case {
        int preset;
        float scope;
        float source;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {7, 1, 0}};
    for (const auto& c : cases) {
        TestEffect fx(false, true, c.preset, kPlainSource);
        EXPECT_FLOAT_EQ(fx.Default("Scope"), c.scope) << "preset " << c.preset;
        EXPECT_FLOAT_EQ(fx.Default("Mask_Source"), c.source) << "preset " << c.preset;
    }
}

TEST(FrameworkParams, AutoMaterialIsClampedAndGenericInertiaIsTheOption) {
    TestEffect fx(false, true, 0, kPlainSource);
    EXPECT_EQ(FrameworkAccess::Config(fx).autoMaterial, 9);
    // A word in the effect's text switches nothing; the option does.
    const char* mentions = "// the body's inertia and bodyVel are ours\nvoid main() { fragColor = vec4(0.0); }\n";
    TestEffect commented(false, true, 0, mentions);
    EXPECT_TRUE(FrameworkAccess::Config(commented).genericInertia);
    EXPECT_NE(commented.GetFragmentShader().find("#define FX_GENERIC_INERTIA 1"), std::string::npos);
    // The last argument turns generic inertia off; the two before it keep the pre and state texts
    // disabled.
    TestEffect own(false, true, 0, kPlainSource, false, false, false);
    EXPECT_FALSE(FrameworkAccess::Config(own).genericInertia);
    EXPECT_NE(own.GetFragmentShader().find("#define FX_GENERIC_INERTIA 0"), std::string::npos);
}

TEST(FrameworkParams, SideTextsOnlyWhenEnabled) {
    const char* source = "vec4 fxPre(vec2 p) { return vec4(p, 0.0, 1.0); }\n"
                         "vec4 fxState(vec2 p) { return vec4(p, 0.0, 1.0); }\n" 
                         "void main() { fragColor = vec4(0.0); }\n";
    TestEffect both(false, true, 0, source, true, true);
    // The define has to open the text, since the preprocessor applies it only to what follows.
    EXPECT_EQ(FrameworkAccess::PreSource(both).rfind("#define FX_PRE 1\n", 0), 0u);
    EXPECT_EQ(FrameworkAccess::StateSource(both).rfind("#define FX_STATE 1\n", 0), 0u);
}

TEST(FragmentText, PreambleThenEveryParameterThenBody) {
    TestEffect fx(true, false, 0, kPlainSource);
    // The body passed here differs from the composed source, so the comparison also shows that the
    // text wraps its argument and not the stored shader.
    const std::string text = fx.CreateFragmentText("void main() { fragColor = vec4(1.0); }\n");
    std::string expected =
        "#version 410 core\nout vec4 fragColor;\nuniform vec2 resolution;\nuniform float time;\n"
        "uniform float deltaTime;\nuniform int frame;\nuniform float bpm;\nuniform float phase;\n"
        "in vec2 i_uv;\nuniform sampler2D inputTexture;\n";
    // Names come from the effect itself, framework parameters included, so the uniforms must
    // follow parameter order, beginning with Amount and then Motion_Sens.
    for (const auto& name : fx.Names()) expected += "uniform float " + name + ";\n";
    expected += "void main() { fragColor = vec4(1.0); }\n";
    EXPECT_EQ(text, expected);
}

}  // namespace

// The Dotweaver's variant rules: the composed text carries the numbers its C++ tests, and the look
// is Mode rounded to the nearest option.
TEST(DotweaverRules, ComposedTextCarriesTheNumbersAndLooksRound) {
    const std::string defines = dotweaver::RuleDefines();
    // The expected number is formatted from the C++ constant, so the two sides cannot drift apart
    // unnoticed. The closing newline makes the match whole: without it, 1 would also be found in
    // 12.
    EXPECT_NE(defines.find("#define DW_CRACK_MIN " + fx::GlslFloat(dotweaver::kCrackMin) + "\n"), std::string::npos);
    EXPECT_NE(defines.find("#define DW_CRACKLE_LOOK " + std::to_string(dotweaver::kCrackleLook) + "\n"),
              std::string::npos);
    ZYNE_Dotweaver fx;
    EXPECT_NE(fx.GetFragmentShader().find(defines), std::string::npos);
    // Halves round up, so 0.49 gives 0 and 0.5 gives 1. Values outside the options are held at the
    // ends: -1 gives 0 and 7 gives 2.
    const struct {
        float mode;
        int look;
    } looks[] = {{-1.0f, 0}, {0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.49f, 1}, {1.5f, 2}, {2.0f, 2}, {7.0f, 2}};
    for (const auto& c : looks) EXPECT_EQ(dotweaver::Look(c.mode), c.look) << c.mode;
    // Exactly zero means off, while a value as small as 0.01 already counts as on.
    EXPECT_FALSE(dotweaver::CracksOn(0.0f));
    EXPECT_TRUE(dotweaver::CracksOn(0.01f));
}
