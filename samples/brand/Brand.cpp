// Brand: a sample of the brand overlay kit. Two text lines from a tiny built-in pixel font go into
// the coverage texture brandTex and a small logo into brandLogo; the effect writes the lines over
// the input, and the framework puts the logo in the bottom-right corner (brandScreen).
#include <GL/glew.h>

#include <cstring>
#include <vector>

#include "ffgl/PluginInfo.h"
#include "fx/FXBase.h"
#include "fx/TextureUnits.h"

namespace {

const char* const kBrandFS = R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    vec2 P = toP(uv);
    float h = Text_Size;
    float ink = max(brandL(0, P, vec2(0.05, 0.05 + h * 0.8), h), brandL(1, P, vec2(0.05, 0.05), h * 0.6));
    fragColor = safePM(over(vec4(vec3(ink), ink), srcPM(uv)));
}
)";

constexpr int kCell = 4;         // glyph width 3 and one texel gap
constexpr int kBand = 8;         // one text line per 8-texel band, glyph rows 2..6
constexpr int kTextWidth = 32;   // room for 8 characters
constexpr int kTextHeight = 16;  // two lines
constexpr int kLogoWidth = 32;
constexpr int kLogoHeight = 16;
// Units of the main pass that the framework leaves to the effect.
constexpr int kTextUnit = fx::units::FreeMainPassUnit(0);
constexpr int kLogoUnit = fx::units::FreeMainPassUnit(1);
static_assert(kTextUnit >= 0 && kLogoUnit >= 0, "the main pass has two units to spare");

// 3 x 5 glyphs, top row first, bit 2 the left column.
unsigned GlyphRow(char c, int row) {
    static const struct {
        char c;
        unsigned rows[5];
    } font[] = {{'Q', {2, 5, 5, 7, 3}}, {'O', {7, 5, 5, 5, 7}}, {'R', {6, 5, 6, 5, 5}},
                {'F', {7, 4, 6, 4, 4}}, {'X', {5, 5, 2, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
                {'I', {7, 2, 2, 2, 7}}, {'V', {5, 5, 5, 5, 2}}, {'E', {7, 4, 6, 4, 7}}};
    for (const auto& g : font) {
        if (g.c == c) return g.rows[row];
    }
    return 0;
}

class Brand : public FXBase {
public:
    Brand() {
        AddParam(ffglqs::ParamRange::Create("Text_Size", 0.12f, {0.02f, 0.4f}));
        AddParam(ffglqs::ParamRange::Create("Logo_Size", 0.5f, {0.0f, 2.0f}));
        brandOverlay = true;
        fx::ComposeOptions options;
        options.maskPreset = 2;
        // No body inertia: the brand stays fixed to the screen.
        options.genericInertia = false;
        ComposeEffect(kBrandFS, options);
    }

protected:
    void BrandUniforms(GLuint program) override {
        if (!textTexture && !MakeTextures()) {
            return;
        }
        glActiveTexture(GL_TEXTURE0 + kTextUnit);
        glBindTexture(GL_TEXTURE_2D, textTexture);
        glActiveTexture(GL_TEXTURE0 + kLogoUnit);
        glBindTexture(GL_TEXTURE_2D, logoTexture);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(glGetUniformLocation(program, "brandTex"), kTextUnit);
        glUniform1i(glGetUniformLocation(program, "brandLogo"), kLogoUnit);
        const float rows[8] = {
            static_cast<float>(std::strlen(kLines[0]) * kCell) / kTextWidth, 1.0f, 0.5f,
            static_cast<float>(std::strlen(kLines[0]) * kCell) / kBand,
            static_cast<float>(std::strlen(kLines[1]) * kCell) / kTextWidth, 0.5f, 0.0f,
            static_cast<float>(std::strlen(kLines[1]) * kCell) / kBand};
        glUniform4fv(glGetUniformLocation(program, "brandRow"), 2, rows);
        glUniform1i(glGetUniformLocation(program, "brandLines"), 2);
        // Loaded, aspect 2, bottom right, opaque; no offset, Logo_Size, reference length = logo height.
        glUniform4f(glGetUniformLocation(program, "brandLogoInfo"), 1.0f, 2.0f, 5.0f, 1.0f);
        const auto size = GetParam("Logo_Size");
        glUniform4f(glGetUniformLocation(program, "brandLogoPos"), 0.0f, 0.0f, size ? size->FrameValue() : 0.5f,
                    static_cast<float>(kLogoHeight));
    }

    void AfterBrand() override {
        for (int unit : {kTextUnit, kLogoUnit}) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    void Clean() override {
        glDeleteTextures(1, &textTexture);
        glDeleteTextures(1, &logoTexture);
        textTexture = logoTexture = 0;
        FXBase::Clean();
    }

private:
    static constexpr const char* kLines[2] = {"QOR FX", "LIVE"};

    bool MakeTextures() {
        std::vector<unsigned char> text(kTextWidth * kTextHeight, 0);
        for (int line = 0; line < 2; ++line) {
            // Line 0 in the upper band; texture rows run bottom to top.
            const int base = (1 - line) * kBand;
            for (size_t i = 0; kLines[line][i] != '\0'; ++i)
                for (int r = 0; r < 5; ++r)
                    for (int x = 0; x < 3; ++x)
                        if (GlyphRow(kLines[line][i], r) & (4u >> x))
                            text[static_cast<size_t>((base + 6 - r) * kTextWidth) + i * kCell + x] = 255;
        }
        // An orange bar with a white dot, premultiplied, top row first as the kit expects.
        std::vector<unsigned char> logo;
        for (int y = 0; y < kLogoHeight; ++y)
            for (int x = 0; x < kLogoWidth; ++x) {
                const int dx = x - 8, dy = y - 8;
                const bool dot = dx * dx + dy * dy < 20;
                const bool bar = y >= 3 && y < 13 && x >= 2 && x < 30;
                const unsigned char a = bar || dot ? 255 : 0;
                const unsigned char r = dot ? a : static_cast<unsigned char>(a * 95 / 100);
                const unsigned char g = dot ? a : static_cast<unsigned char>(a / 2);
                const unsigned char b = dot ? a : 0;
                logo.insert(logo.end(), {r, g, b, a});
            }
        // Made inside the main pass: unit 0 holds the input, so the brand's own unit is used.
        GLint unpack = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glActiveTexture(GL_TEXTURE0 + kTextUnit);
        glGenTextures(1, &textTexture);
        glBindTexture(GL_TEXTURE_2D, textTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kTextWidth, kTextHeight, 0, GL_RED, GL_UNSIGNED_BYTE, text.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenTextures(1, &logoTexture);
        glBindTexture(GL_TEXTURE_2D, logoTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kLogoWidth, kLogoHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, logo.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        return textTexture != 0 && logoTexture != 0;
    }

    GLuint textTexture = 0;
    GLuint logoTexture = 0;
};

}  // namespace

FX_REGISTER_PLUGIN(Brand, "QBRD", "Qor Brand", ffgl::FF_EFFECT, 1, 0,
                   "Two text lines and a logo over the input.", "");
