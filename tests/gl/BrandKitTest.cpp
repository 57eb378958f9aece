// The brand overlay kit through the main-pass wrapper: the screen logo's size and mip level, the
// text functions' line bounds, and the composed text compiling with brandOverlay set.
#include "MemoryHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fxtest::MemoryHost;
using fxtest::MemoryProbe;

constexpr int kTextUnit = 13;
constexpr int kLogoUnit = 14;

// Binds textures and sets brand uniforms from the hooks, as an effect using the kit does.
struct BrandInputs {
    GLuint text = 0;
    GLuint logo = 0;
    int lines = 0;
    float row[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float info[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float pos[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    void Attach(MemoryProbe& fx) {
        fx.onBrandUniforms = [this](GLuint program) {
            glActiveTexture(GL_TEXTURE0 + kTextUnit);
            glBindTexture(GL_TEXTURE_2D, text);
            glActiveTexture(GL_TEXTURE0 + kLogoUnit);
            glBindTexture(GL_TEXTURE_2D, logo);
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(glGetUniformLocation(program, "brandTex"), kTextUnit);
            glUniform1i(glGetUniformLocation(program, "brandLogo"), kLogoUnit);
            glUniform1i(glGetUniformLocation(program, "brandLines"), lines);
            glUniform4fv(glGetUniformLocation(program, "brandRow"), 1, row);
            glUniform4fv(glGetUniformLocation(program, "brandLogoInfo"), 1, info);
            glUniform4fv(glGetUniformLocation(program, "brandLogoPos"), 1, pos);
        };
        fx.onAfterBrand = [] {
            for (int unit : {kTextUnit, kLogoUnit}) {
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            glActiveTexture(GL_TEXTURE0);
        };
    }
};

// A logo whose mip levels 0 and 1 have different colours (red, green), nearest sampling.
GLuint TwoLevelLogo(int size) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    for (int level = 0; level < 2; ++level) {
        const int s = size >> level;
        std::vector<unsigned char> px;
        for (int i = 0; i < s * s; ++i) {
            px.insert(px.end(), {static_cast<unsigned char>(level == 0 ? 255 : 0),
                                 static_cast<unsigned char>(level == 1 ? 255 : 0), 0, 255});
        }
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, s, s, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

const char* const kPlainSource = "void main() { fragColor = srcPM(i_uv / maxUV); }\n";

MemoryProbe::Setup Brand() {
    return [](MemoryProbe& m) { m.SetBrand(true); };
}

TEST(BrandKit, ComposedMainTextCompiles) {
    FX_REQUIRE_GL();
    MemoryProbe fx(kPlainSource, Brand());
    EXPECT_NE(fx.GetFragmentShader().find("#define FX_BRAND 1"), std::string::npos);
    MemoryHost host(fx, 8, 8);
    EXPECT_TRUE(host.Init(8, 8));
    EXPECT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
}

// The centred logo on a 100 x 50 screen (aspect 2): a logo wider than 92 % of the screen is made
// exactly 92 px wide, keeping its aspect; a smaller one keeps 0.16 of the height.
TEST(BrandKit, ScreenLogoNeverWiderThan92Percent) {
    FX_REQUIRE_GL();
    struct Case {
        const char* what;
        float aspect;
        int width, height;  // pixels covered along the centre row and column
    };
    const Case cases[] = {{"aspect 20: 3.2 screen heights wide, scaled to 1.84", 20.0f, 92, 4},
                          {"aspect 4: 0.64 wide, unscaled", 4.0f, 32, 8}};
    for (const Case& c : cases) {
        MemoryProbe fx(kPlainSource, Brand());
        BrandInputs in;
        in.logo = TwoLevelLogo(4);
        in.info[0] = 1.0f;
        in.info[1] = c.aspect;
        in.info[2] = 6.0f;  // centre
        in.info[3] = 1.0f;
        in.pos[2] = 1.0f;
        in.pos[3] = 1.0f;
        in.Attach(fx);
        MemoryHost host(fx, 100, 50);
        ASSERT_TRUE(host.Init(8, 8)) << c.what;
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS) << c.what;
        const std::vector<fxtest::Rgba> px = host.Pixels();
        int across = 0;
        int down = 0;
        for (int x = 0; x < 100; ++x) across += px[static_cast<size_t>(25 * 100 + x)].a > 0.5f ? 1 : 0;
        for (int y = 0; y < 50; ++y) down += px[static_cast<size_t>(y * 100 + 50)].a > 0.5f ? 1 : 0;
        EXPECT_EQ(across, c.width) << c.what;
        EXPECT_EQ(down, c.height) << c.what;
        host.Release();
        glDeleteTextures(1, &in.logo);
    }
}

// The logo is drawn 16 px high on a 100 px screen (0.16 of it): level 0 when the reference length
// is 16 px or less, level 1 at 32 px (drawn at half the reference size).
TEST(BrandKit, LogoMipLevelFollowsDrawnSize) {
    FX_REQUIRE_GL();
    struct Case {
        float reference;
        bool green;  // level 1
    };
    const Case cases[] = {{16.0f, false}, {8.0f, false}, {32.0f, true}};
    for (const Case& c : cases) {
        MemoryProbe fx(kPlainSource, Brand());
        BrandInputs in;
        in.logo = TwoLevelLogo(16);
        in.info[0] = 1.0f;
        in.info[1] = 1.0f;
        in.info[2] = 6.0f;
        in.info[3] = 1.0f;
        in.pos[2] = 1.0f;
        in.pos[3] = c.reference;
        in.Attach(fx);
        MemoryHost host(fx, 100, 100);
        ASSERT_TRUE(host.Init(8, 8));
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        const fxtest::Rgba p = host.Pixel(50, 50);
        EXPECT_FLOAT_EQ(p.r, c.green ? 0.0f : 1.0f) << "reference " << c.reference;
        EXPECT_FLOAT_EQ(p.g, c.green ? 1.0f : 0.0f) << "reference " << c.reference;
        host.Release();
        glDeleteTextures(1, &in.logo);
    }
}

// One line two line-heights wide over a fully inked texture, read by the text functions at the
// screen's centre: r brandL of line 0, g of line 1, b brandW(0), a brandC of line 0.
TEST(BrandKit, TextFunctionsOnlyReadValidLines) {
    FX_REQUIRE_GL();
    const char* source =
        "void main() { vec2 P = toP(i_uv / maxUV);\n"
        "    fragColor = vec4(brandL(0, P, vec2(0.0), 1.0), brandL(1, P, vec2(0.0), 1.0), brandW(0),\n"
        "                     brandC(0, P, vec2(1.0, 0.0), 1.0)); }\n";
    struct Case {
        int lines;
        float line0, line1, width;
    };
    const Case cases[] = {{0, 0.0f, 0.0f, 0.0f}, {1, 1.0f, 0.0f, 2.0f}, {-3, 0.0f, 0.0f, 0.0f}};
    std::vector<unsigned char> ink(16, 255);
    for (const Case& c : cases) {
        MemoryProbe fx(source, Brand());
        BrandInputs in;
        glGenTextures(1, &in.text);
        glBindTexture(GL_TEXTURE_2D, in.text);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 4, 4, 0, GL_RED, GL_UNSIGNED_BYTE, ink.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        in.lines = c.lines;
        in.row[0] = 1.0f;
        in.row[1] = 1.0f;
        in.row[2] = 0.0f;
        in.row[3] = 2.0f;
        in.Attach(fx);
        MemoryHost host(fx, 20, 10);
        ASSERT_TRUE(host.Init(8, 8));
        ASSERT_EQ(host.Frame(0.0), ffgl::FF_SUCCESS);
        const fxtest::Rgba p = host.Pixel(10, 5);
        EXPECT_EQ(p.r, c.line0) << "brandLines " << c.lines;
        EXPECT_EQ(p.g, c.line1) << "brandLines " << c.lines;
        EXPECT_EQ(p.b, c.width) << "brandLines " << c.lines;
        EXPECT_EQ(p.a, c.line0) << "brandLines " << c.lines;
        host.Release();
        glDeleteTextures(1, &in.text);
    }
}

}  // namespace
