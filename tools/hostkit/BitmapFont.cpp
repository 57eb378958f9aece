#include "hostkit/BitmapFont.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// stb_easy_font writes quads of four vertices: x, y, z as floats and four colour bytes.
struct FontVertex {
    float x, y, z;
    unsigned char colour[4];
};
static_assert(sizeof(FontVertex) == 16, "stb_easy_font vertex layout");

// The font reads control characters as line breaks; labels are single lines.
std::vector<char> PrintableCopy(const std::string& text) {
    std::vector<char> out;
    out.reserve(text.size() + 1);
    for (char c : text) out.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
    out.push_back('\0');
    return out;
}

std::vector<FontVertex> Quads(const std::string& text) {
    std::vector<char> copy = PrintableCopy(text);
    // Each character needs at most a few dozen segments; 270 bytes a character is stb's own estimate.
    std::vector<FontVertex> vertices((copy.size() + 1) * 270 / sizeof(FontVertex) + 4);
    const int quads = stb_easy_font_print(0.0f, 0.0f, copy.data(), nullptr, vertices.data(),
                                          static_cast<int>(vertices.size() * sizeof(FontVertex)));
    vertices.resize(static_cast<size_t>(std::max(quads, 0)) * 4);
    return vertices;
}

}  // namespace

int BitmapFont::TextWidth(const std::string& text, int scale) {
    // The ink's right edge: stb's own width counts the spacing after the last character.
    float right = 0.0f;
    for (const FontVertex& v : Quads(text)) right = std::max(right, v.x);
    return static_cast<int>(std::ceil(right)) * std::max(1, scale);
}

void BitmapFont::DrawText(Image& image, int x, int y, const std::string& text, std::array<std::uint8_t, 4> rgba,
                          int scale) {
    scale = std::max(1, scale);
    const std::vector<FontVertex> vertices = Quads(text);
    for (size_t q = 0; q + 3 < vertices.size(); q += 4) {
        // Segments are axis-aligned rectangles on whole units.
        float x0 = vertices[q].x, x1 = x0, y0 = vertices[q].y, y1 = y0;
        for (size_t i = 1; i < 4; ++i) {
            x0 = std::min(x0, vertices[q + i].x);
            x1 = std::max(x1, vertices[q + i].x);
            y0 = std::min(y0, vertices[q + i].y);
            y1 = std::max(y1, vertices[q + i].y);
        }
        const int left = std::max(0, x + static_cast<int>(std::lround(x0)) * scale);
        const int right = std::min(image.Width(), x + static_cast<int>(std::lround(x1)) * scale);
        const int top = std::max(0, y + static_cast<int>(std::lround(y0)) * scale);
        const int bottom = std::min(image.Height(), y + static_cast<int>(std::lround(y1)) * scale);
        for (int py = top; py < bottom; ++py)
            for (int px = left; px < right; ++px) {
                std::uint8_t* p = image.Pixel(px, py);
                for (int c = 0; c < 4; ++c) p[c] = rgba[c];
            }
    }
}

std::string BitmapFont::FitText(const std::string& text, int maxWidth, int scale) {
    if (TextWidth(text, scale) <= maxWidth) return text;
    std::string out = text;
    while (!out.empty() && TextWidth(out + "...", scale) > maxWidth) out.pop_back();
    return out.empty() ? std::string() : out + "...";
}
