#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGBA8 picture in memory, rows top to bottom unless a caller says otherwise.
// Files hold straight alpha; the host uploads and reads back premultiplied alpha.
class Image {
public:
    Image() = default;
    Image(int width, int height);  // transparent black
    // Every pixel the same straight RGBA colour.
    static Image Filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

    int Width() const { return width; }
    int Height() const { return height; }
    bool Empty() const { return width == 0 || height == 0; }
    std::uint8_t* Data() { return pixels.data(); }
    const std::uint8_t* Data() const { return pixels.data(); }
    std::uint8_t* Pixel(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const std::uint8_t* Pixel(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    size_t ByteSize() const { return pixels.size(); }

    // Pictures declaring more pixels than this are refused before any memory is taken for them.
    static constexpr long long kMaxDecodedPixels = 8192LL * 8192LL;

    // Any channel count the decoder reads (grey, grey+alpha, RGB, RGBA; 8 or 16 bit) becomes straight RGBA8.
    static bool ReadPng(const std::string& path, Image* out, std::string* error);
    // PNG, JPEG or BMP, told apart by content.
    static bool Read(const std::string& path, Image* out, std::string* error);
    // Write straight RGBA8 to a temporary name beside the target and rename it into place,
    // so a file under the target name is always complete.
    bool WritePng(const std::string& path, std::string* error) const;
    bool WriteTiff(const std::string& path, std::string* error) const;

    // Every alpha is 255 (an empty picture counts as opaque): straight and premultiplied agree.
    bool AllOpaque() const;

    void FlipRows();
    void Premultiply();
    void Unpremultiply();
    Image Premultiplied() const;
    Image Unpremultiplied() const;

    // round(c * a / 255)
    static std::uint8_t PremultiplyChannel(std::uint8_t c, std::uint8_t a);
    // round(c * 255 / a), limited to 255; black where alpha is 0.
    static std::uint8_t UnpremultiplyChannel(std::uint8_t c, std::uint8_t a);

private:
    static bool Decode(const std::string& path, const char* what, Image* out, std::string* error);
    static bool WriteWhole(const std::vector<unsigned char>& bytes, const std::string& path, std::string* error);

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
