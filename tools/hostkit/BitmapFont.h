#pragma once

#include "hostkit/Image.h"

#include <array>
#include <cstdint>
#include <string>

// Labels drawn straight into an Image with stb_easy_font's segment font, so they need no font
// file. The font's units are pixels at scale 1; a line is kLineHeight units high with room for
// descenders. Characters outside printable ASCII draw nothing.
class BitmapFont {
public:
    static constexpr int kCapHeight = 7;    // height of capitals and digits at scale 1
    static constexpr int kLineHeight = 10;  // capitals, two rows of descenders and one of spacing

    // Width and height in pixels of one line of text at an integer scale (no trailing spacing).
    static int TextWidth(const std::string& text, int scale = 1);
    static int TextHeight(int scale = 1) { return kCapHeight * scale; }
    // Draws text with its top-left corner at (x, y); pixels outside the image are clipped.
    static void DrawText(Image& image, int x, int y, const std::string& text, std::array<std::uint8_t, 4> rgba,
                         int scale = 1);
    // Shortens text with a trailing "..." so it fits maxWidth pixels at the scale.
    static std::string FitText(const std::string& text, int maxWidth, int scale = 1);
};
