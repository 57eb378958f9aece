#pragma once

#include "hostkit/Image.h"

#include <array>
#include <cstdint>
#include <string>

// A 5x7 pixel font for printable ASCII, drawn straight into an Image, so labels need no font file.
// Each glyph occupies a 6x8 cell (one column and one row of spacing); other bytes draw as '?'.
class BitmapFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;
    static constexpr int kAdvance = 6;
    static constexpr int kLineHeight = 8;

    // Width and height in pixels of text drawn at an integer scale (one line, no trailing spacing).
    static int TextWidth(const std::string& text, int scale = 1);
    static int TextHeight(int scale = 1) { return kGlyphHeight * scale; }
    // Whether the glyph pixel (column, row) of character c is set; rows run top to bottom.
    static bool GlyphPixel(char c, int column, int row);
    // Draws text with its top-left corner at (x, y); pixels outside the image are clipped.
    static void DrawText(Image& image, int x, int y, const std::string& text, std::array<std::uint8_t, 4> rgba,
                         int scale = 1);
    // Shortens text with a trailing "..." so it fits maxWidth pixels at the scale.
    static std::string FitText(const std::string& text, int maxWidth, int scale = 1);
};
