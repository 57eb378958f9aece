/*
 * Loads pictures into tightly packed RGBA8 pixels, writes them out as PNG or TIFF, and converts
 * between straight and premultiplied alpha. Both readers go through Decode, which checks JPEG
 * tables and the declared size before stb_image allocates and decodes. Both writers build the
 * complete file in memory and then hand it to WriteWhole, so a failed encoding never reaches the
 * path. The pixel helpers work in place on the buffer, and the copying variants are built on them.
 */
#include "hostkit/Image.h"

#include "hostkit/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// The PNG writer's callback: context is the vector given by WritePng, and appending lets the data
// arrive in any number of pieces.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The system's JPEG decoder trusts the symbol count of a Huffman table: one that declares more than
// 256 symbols writes past the decoder's arrays. Such a file is corrupt, so it is refused before the
// decoder sees it. Tables may stand after any marker, between progressive scans too, so the whole
// file is walked; entropy-coded data is skipped by its stuffed bytes and restart markers.
bool JpegTablesSound(FILE* file) {
    // Rewound here and again before returning, so the decoder starts at byte 0. A file that
    // doesn't open with FF D8 isn't a JPEG and passes unwalked.
    std::rewind(file);
    const int first = std::fgetc(file), second = std::fgetc(file);
    bool sound = true;
    if (first == 0xFF && second == 0xD8) {
        for (;;) {
            // Skips to the next FF, then past any fill FFs, so c ends up as the marker code
            // itself.
            int c = std::fgetc(file);
            while (c != EOF && c != 0xFF) c = std::fgetc(file);
            while (c == 0xFF) c = std::fgetc(file);
            // A file that ends early keeps the verdict so far; truncation is left for the decoder
            // to report.
            if (c == EOF || c == 0xD9) break;
            // Stuffed zero, restart markers, TEM and SOI carry no length.
            if (c == 0x00 || c == 0x01 || c == 0xD8 || (c >= 0xD0 && c <= 0xD7)) continue;
            const int hi = std::fgetc(file), lo = std::fgetc(file);
            if (hi == EOF || lo == EOF) break;
            // The stored length counts its own two bytes: 01 A2 is 418, which leaves 416 bytes of
            // payload.
            long left = hi * 256L + lo - 2;
            if (left < 0) break;  // the decoder reports the broken length itself
            if (c != 0xC4) {
                if (std::fseek(file, left, SEEK_CUR) != 0) break;
                continue;
            }
            // One segment may hold several tables, each with 1 class byte, 16 counts and then its
            // symbols. The 416 bytes above fit two tables of 17 + 12 and two of 17 + 162.
            while (left >= 17 && sound) {
                std::fgetc(file);  // table class and slot
                long symbols = 0;
                for (int i = 0; i < 16; ++i) {
                    const int count = std::fgetc(file);
                    if (count == EOF) break;
                    symbols += count;
                }
                // Sixteen one-byte counts can add up to 4080, so the sum has to be checked and not
                // just each count.
                sound = symbols <= 256;
                left -= 17;
                // Capped at what the segment has left, so a count that overstates its symbols
                // can't carry the walk into the next segment or make left negative.
                const long skip = std::min(symbols, left);
                if (std::fseek(file, skip, SEEK_CUR) != 0) break;
                left -= skip;
            }
            if (!sound) break;
            if (left > 0 && std::fseek(file, left, SEEK_CUR) != 0) break;
        }
    }
    std::rewind(file);
    return sound;
}

}  // namespace

// Negative sizes become 0, which gives an empty image. The pixels start as transparent black.
Image::Image(int w, int h) : width(w > 0 ? w : 0), height(h > 0 ? h : 0) {
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
}

Image Image::Filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Image img(w, h);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = a;
    }
    return img;
}

// what is only wording for the error message. *out is assigned on success alone, so a failed read
// leaves the caller's image as it was; error may be null.
bool Image::Decode(const std::string& path, const char* what, Image* out, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = "cannot open image '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!JpegTablesSound(file)) {
        std::fclose(file);
        if (error) *error = "cannot decode '" + path + "'" + what + ": corrupt JPEG (a Huffman table of more than 256 symbols)";
        return false;
    }
    // The declared size decides the allocation, so it is checked before decoding.
    int w = 0, h = 0, channels = 0;
    // If the header can't be read, the load below fails in turn and supplies the reason. The
    // product is taken in 64 bits because two large int sizes would overflow.
    if (stbi_info_from_file(file, &w, &h, &channels) &&
        static_cast<long long>(w) * h > kMaxDecodedPixels) {
        std::fclose(file);
        if (error) {
            *error = "'" + path + "' declares " + std::to_string(w) + "x" + std::to_string(h) +
                     " pixels; pictures of more than 8192x8192 pixels are refused";
        }
        return false;
    }
    // The final 4 forces RGBA whatever the file holds, so the result is exactly w * h * 4 bytes,
    // the size of img.pixels copied below.
    stbi_uc* data = stbi_load_from_file(file, &w, &h, &channels, 4);
    std::fclose(file);
    if (!data) {
        const char* why = stbi_failure_reason();
        if (error) *error = "cannot decode '" + path + "'" + what + ": " + (why ? why : "unknown reason");
        return false;
    }
    Image img(w, h);
    std::memcpy(img.pixels.data(), data, img.pixels.size());
    stbi_image_free(data);
    *out = std::move(img);
    return true;
}

// Differs from Read only in the error text; the decoder recognises the format by content.
bool Image::ReadPng(const std::string& path, Image* out, std::string* error) {
    return Decode(path, " as PNG", out, error);
}

bool Image::Read(const std::string& path, Image* out, std::string* error) {
    return Decode(path, "", out, error);
}

bool Image::WritePng(const std::string& path, std::string* error) const {
    if (Empty()) {
        if (error) *error = "refusing to write an empty image to '" + path + "'";
        return false;
    }
    std::vector<unsigned char> encoded;
    if (!stbi_write_png_to_func(AppendBytes, &encoded, width, height, 4, pixels.data(), width * 4)) {
        if (error) *error = "could not encode PNG for '" + path + "'";
        return false;
    }
    return WriteWhole(encoded, path, error);
}

bool Image::WriteTiff(const std::string& path, std::string* error) const {
    if (Empty()) {
        if (error) *error = "refusing to write an empty image to '" + path + "'";
        return false;
    }
    // Baseline TIFF, little-endian, one uncompressed strip of RGBA with unassociated alpha.
    std::vector<unsigned char> out;
    // Values go out byte by byte, low byte first, so the file is the same whatever the machine's
    // byte order.
    auto u16 = [&](unsigned v) {
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(pixels.size());
    const int entries = 11;
    const std::uint32_t ifdOffset = 8;
    // The directory is a 2-byte count, 11 entries of 12 bytes and a 4-byte link: 8 + 2 + 132 + 4 =
    // 146, and the pixels follow at 154. entries must match the number of entry calls below, or
    // both offsets are wrong.
    const std::uint32_t bitsOffset = ifdOffset + 2 + entries * 12 + 4;
    const std::uint32_t dataOffset = bitsOffset + 8;
    out.insert(out.end(), {'I', 'I'});
    u16(42);
    u32(ifdOffset);
    u16(entries);
    // Writing a short value as 32 bits works because little-endian order puts it in the first two
    // bytes of the field. TIFF wants the entries in ascending tag order.
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    const unsigned kShort = 3, kLong = 4;
    entry(256, kLong, 1, static_cast<std::uint32_t>(width));   // ImageWidth
    entry(257, kLong, 1, static_cast<std::uint32_t>(height));  // ImageLength
    // Four shorts take 8 bytes and don't fit the 4-byte value field, so the entry holds their
    // offset.
    entry(258, kShort, 4, bitsOffset);                         // BitsPerSample 8,8,8,8
    entry(259, kShort, 1, 1);                                  // no compression
    entry(262, kShort, 1, 2);                                  // RGB
    entry(273, kLong, 1, dataOffset);                          // StripOffsets
    entry(277, kShort, 1, 4);                                  // SamplesPerPixel
    entry(278, kLong, 1, static_cast<std::uint32_t>(height));  // RowsPerStrip
    entry(279, kLong, 1, dataBytes);                           // StripByteCounts
    entry(284, kShort, 1, 1);                                  // chunky
    entry(338, kShort, 1, 2);                                  // ExtraSamples: straight alpha
    // A zero link marks this as the last directory; the four sample depths then land at
    // bitsOffset.
    u32(0);
    u16(8), u16(8), u16(8), u16(8);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return WriteWhole(out, path, error);
}

bool Image::WriteWhole(const std::vector<unsigned char>& bytes, const std::string& path, std::string* error) {
    return WriteWholeFile(bytes.data(), bytes.size(), path, error);
}

// An image without pixels counts as opaque.
bool Image::AllOpaque() const {
    // Alpha of a block of pixels ANDed together (a loop the compiler vectorises); the first block
    // with a translucent pixel ends the scan, so pictures with alpha cost little more than a look.
    constexpr size_t kBlock = 4096;
    const size_t count = pixels.size() / 4;
    for (size_t start = 0; start < count; start += kBlock) {
        const size_t end = std::min(count, start + kBlock);
        std::uint32_t all = 0xFFFFFFFFu;
        for (size_t i = start; i < end; ++i) {
            std::uint32_t texel;
            std::memcpy(&texel, pixels.data() + i * 4, 4);
            // A single alpha of 254 among 255s clears the lowest bit, and no later pixel can set
            // it again.
            all &= texel;
        }
        // The word keeps the pixel's byte order, so its fourth byte is the ANDed alpha.
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&all);
        if (bytes[3] != 255) return false;
    }
    return true;
}

void Image::FlipRows() {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<std::uint8_t> row(rowBytes);
    // Stops at the middle: with 5 rows, 0 swaps with 4 and 1 with 3, while row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = pixels.data() + static_cast<size_t>(y) * rowBytes;
        std::uint8_t* bottom = pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row.data(), rowBytes);
    }
}

// Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
std::uint8_t Image::PremultiplyChannel(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 127u) / 255u);
}

// Alpha 0 has no colour to recover and would divide by zero. The result is capped because c may
// exceed a: 200 at alpha 100 would give 510. Rounding makes the round trip inexact: 200 at alpha
// 128 becomes 100 and returns as 199.
std::uint8_t Image::UnpremultiplyChannel(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

// Nothing here records that the pixels are premultiplied, so a second call would darken them
// again; the caller keeps track.
void Image::Premultiply() {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = PremultiplyChannel(pixels[i + c], a);
    }
}

// Colour under alpha 0 was already lost in premultiplying and comes back black.
void Image::Unpremultiply() {
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = UnpremultiplyChannel(pixels[i + c], a);
    }
}

Image Image::Premultiplied() const {
    Image copy = *this;
    copy.Premultiply();
    return copy;
}

Image Image::Unpremultiplied() const {
    Image copy = *this;
    copy.Unpremultiply();
    return copy;
}
