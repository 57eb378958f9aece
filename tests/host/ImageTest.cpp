// PNG reading and writing, and the premultiply rules the host applies on upload and read-back.
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

// Binary mode and an explicit size keep zero bytes and line-end bytes intact. The temporary stream
// closes at the end of the statement, so the file is complete before a test reads it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Minimal encoded PNGs, one per colour type the decoder must widen to RGBA8.
const std::vector<unsigned char> kGrey2x1 = {  // grey 8-bit: 0, 200
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0xd1, 0x49, 0x20, 0x56, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x38, 0x01, 0x00, 0x00, 0xcb, 0x00,
    0xc9, 0xfa, 0x6c, 0xb4, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::vector<unsigned char> kGreyAlpha1x1 = {  // grey 90, alpha 60
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0xb5, 0x1c, 0x0c, 0x02, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x88, 0xb2, 0x01, 0x00, 0x00, 0xf3, 0x00,
    0x97, 0x20, 0x94, 0xf7, 0x38, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::vector<unsigned char> kRgb1x1 = {  // 10, 20, 30
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00,
    0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe0, 0x12, 0x91, 0x03, 0x00, 0x00, 0x68,
    0x00, 0x3d, 0x6a, 0xf5, 0x70, 0x5b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82};
const std::vector<unsigned char> kRgba16_1x1 = {  // 0xffff, 0x8000, 0x0000, 0xffff
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x06, 0x00, 0x00, 0x00, 0x4f, 0x85, 0x18, 0xca, 0x00,
    0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xff, 0xbf, 0x81, 0x81, 0x81, 0xe1,
    0xff, 0x7f, 0x00, 0x14, 0xf7, 0x04, 0x7d, 0x6d, 0x03, 0xc6, 0x15, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Each channel follows its own formula, so swapped channels, rows or columns show up in a
// comparison. Pixel (0, 0) has blue 255 with alpha 0, which gives the round-trip test a colour
// hidden under full transparency.
Image Gradient(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 37 + y);
            p[1] = static_cast<std::uint8_t>(y * 53);
            p[2] = static_cast<std::uint8_t>(255 - x * 11);
            p[3] = static_cast<std::uint8_t>((x * 29 + y * 7) % 256);
        }
    return img;
}

// Uses EXPECT rather than ASSERT, so one run reports all the channels that differ.
void ExpectPixel(const Image& img, int x, int y, int r, int g, int b, int a) {
    const std::uint8_t* p = img.Pixel(x, y);
    EXPECT_EQ(p[0], r);
    EXPECT_EQ(p[1], g);
    EXPECT_EQ(p[2], b);
    EXPECT_EQ(p[3], a);
}

}  // namespace

TEST(HostImage, NewImageIsTransparentBlack) {
    const Image img(3, 2);
    // The size must hold before the loop, which takes its bound from ByteSize.
    ASSERT_EQ(img.ByteSize(), 3u * 2u * 4u);
    for (size_t i = 0; i < img.ByteSize(); ++i) EXPECT_EQ(img.Data()[i], 0);
}

TEST(HostImage, PngRoundTripIsExactIncludingColourUnderZeroAlpha) {
    TempDir dir;
    // Unequal sides make a swapped width and height visible.
    const Image original = Gradient(7, 5);
    std::string error;
    ASSERT_TRUE(original.WritePng(dir.File("g.png"), &error)) << error;
    Image back;
    ASSERT_TRUE(Image::ReadPng(dir.File("g.png"), &back, &error)) << error;
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 5);
    // Sizes are asserted first, so both buffers have the same length here. ASSERT stops at the
    // first differing byte instead of printing one failure for each of the 140.
    for (size_t i = 0; i < original.ByteSize(); ++i) ASSERT_EQ(back.Data()[i], original.Data()[i]) << "byte " << i;
}

TEST(HostImage, WriteLeavesOnlyTheFinishedFile) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(Gradient(4, 4).WritePng(dir.File("out.png"), &error)) << error;
    // Listing the folder, rather than checking for out.png alone, also catches a temporary file
    // left behind by the writer.
    const std::vector<std::string> names = dir.List();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "out.png");
}

TEST(HostImage, WriteReplacesAnExistingFile) {
    TempDir dir;
    // The old contents are not a PNG, so the read below can succeed only if they were really
    // replaced.
    WriteTextFile(dir.File("out.png"), "old contents");
    std::string error;
    ASSERT_TRUE(Gradient(2, 2).WritePng(dir.File("out.png"), &error)) << error;
    Image back;
    ASSERT_TRUE(Image::ReadPng(dir.File("out.png"), &back, &error)) << error;
    EXPECT_EQ(back.Width(), 2);
}

TEST(HostImage, WriteIntoMissingFolderFailsClearly) {
    TempDir dir;
    const std::string target = dir.File("no/such/folder/out.png");
    std::string error;
    EXPECT_FALSE(Gradient(2, 2).WritePng(target, &error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
    // The empty folder shows that the failed write neither created the missing parents nor left a
    // partial file.
    EXPECT_TRUE(dir.List().empty());
}

TEST(HostImage, WriteEmptyImageFails) {
    TempDir dir;
    std::string error;
    // A default-constructed image has no pixels to encode; the write must report an error and
    // leave no file at the target.
    EXPECT_FALSE(Image().WritePng(dir.File("e.png"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PathExists(dir.File("e.png")));
}

TEST(HostImage, ReadMissingFileNamesIt) {
    Image img;
    std::string error;
    EXPECT_FALSE(Image::ReadPng("/nonexistent/picture.png", &img, &error));
    EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos) << error;
}

TEST(HostImage, ReadNonPngFails) {
    TempDir dir;
    WriteTextFile(dir.File("fake.png"), "this is not a picture");
    Image img;
    std::string error;
    EXPECT_FALSE(Image::ReadPng(dir.File("fake.png"), &img, &error));
    // The search is case-sensitive and the file name has a lower-case png, so the name alone
    // cannot satisfy it; the message itself has to mention the format.
    EXPECT_NE(error.find("PNG"), std::string::npos) << error;
}

TEST(HostImage, ReadTruncatedPngFails) {
    TempDir dir;
    // Forty bytes cover the 8-byte signature and the 25-byte IHDR chunk but no pixel data, so a
    // reader that stops checking after the header would wrongly succeed.
    std::vector<unsigned char> cut(kRgb1x1.begin(), kRgb1x1.begin() + 40);
    WriteBytes(dir.File("cut.png"), cut);
    Image img;
    std::string error;
    EXPECT_FALSE(Image::ReadPng(dir.File("cut.png"), &img, &error));
}

// A Huffman table that declares more symbols than a table holds (16 lengths of 17 symbols each) is
// refused before decoding: the system's decoder would write past its arrays.
TEST(HostImage, JpegWithAnOversizedHuffmanTableIsRefused) {
    std::vector<unsigned char> jpeg = {0xFF, 0xD8, 0xFF, 0xC4};
    // The segment length counts its own 2 bytes, 1 byte of table id, 16 counts and 272 symbols:
    // 291 in all. It is stored high byte first, as 1 and 35, and matches the data that follows, so
    // the symbol count is what is wrong, not the length.
    const int length = 2 + 1 + 16 + 16 * 17;
    jpeg.push_back(static_cast<unsigned char>(length >> 8));
    jpeg.push_back(static_cast<unsigned char>(length & 0xFF));
    jpeg.push_back(0x00);
    for (int i = 0; i < 16; ++i) jpeg.push_back(17);
    // Values past 255 wrap, so the last 16 symbols repeat 0 to 15; the test depends on how many
    // there are, not on what they are.
    for (int i = 0; i < 16 * 17; ++i) jpeg.push_back(static_cast<unsigned char>(i));
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    TempDir dir;
    WriteBytes(dir.File("bad.jpg"), jpeg);
    Image img;
    std::string error;
    EXPECT_FALSE(Image::Read(dir.File("bad.jpg"), &img, &error));
    // The file holds no picture data either, so a failure alone proves little; the message must
    // show that the table was the reason.
    EXPECT_NE(error.find("Huffman table"), std::string::npos) << error;
}

TEST(HostImage, GreyBecomesOpaqueRgba) {
    TempDir dir;
    WriteBytes(dir.File("g.png"), kGrey2x1);
    Image img;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("g.png"), &img, &error)) << error;
    ASSERT_EQ(img.Width(), 2);
    ExpectPixel(img, 0, 0, 0, 0, 0, 255);
    // The single grey value is copied to red, green and blue, and the absent alpha becomes 255.
    ExpectPixel(img, 1, 0, 200, 200, 200, 255);
}

TEST(HostImage, GreyAlphaKeepsItsAlpha) {
    TempDir dir;
    WriteBytes(dir.File("ga.png"), kGreyAlpha1x1);
    Image img;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("ga.png"), &img, &error)) << error;
    // Grey 90 stays above alpha 60, which shows that reading yields straight colour; premultiplied
    // it would be about 21.
    ExpectPixel(img, 0, 0, 90, 90, 90, 60);
}

TEST(HostImage, RgbBecomesOpaque) {
    TempDir dir;
    WriteBytes(dir.File("rgb.png"), kRgb1x1);
    Image img;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("rgb.png"), &img, &error)) << error;
    ExpectPixel(img, 0, 0, 10, 20, 30, 255);
}

TEST(HostImage, SixteenBitKeepsTheHighByte) {
    TempDir dir;
    WriteBytes(dir.File("16.png"), kRgba16_1x1);
    Image img;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(dir.File("16.png"), &img, &error)) << error;
    // The middle sample 0x8000 has the high byte 0x80, hence 128.
    ExpectPixel(img, 0, 0, 255, 128, 0, 255);
}

TEST(HostImage, FlipRowsSwapsTopAndBottom) {
    Image img = Gradient(3, 3);
    // FlipRows works in place, so the comparison needs a copy taken beforehand.
    const Image original = img;
    img.FlipRows();
    // With three rows, 0 and 2 trade places and row 1 maps to itself, which covers the middle row
    // of an odd height.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(img.Pixel(x, y)[c], original.Pixel(x, 2 - y)[c]);
}

// The scan works in blocks of pixels: a translucent pixel must be found in the first block, a
// later one, the last pixel and a short final block alike.
TEST(HostImage, AllOpaqueFindsAnyTranslucentPixel) {
    struct Case {
        int w, h;
        long long translucent;  // pixel index given alpha 254, or -1
        bool opaque;
    };
    // An empty image counts as opaque, as it has no translucent pixel. In the 5000-pixel image,
    // 4095 and 4096 lie on either side of a 4096-pixel boundary and 4999 is the last pixel; 4097 x
    // 1 leaves a single pixel past that boundary.
    const Case cases[] = {
        {0, 0, -1, true},           {1, 1, -1, true},          {1, 1, 0, false},
        {100, 50, -1, true},        {100, 50, 0, false},       {100, 50, 4095, false},
        {100, 50, 4096, false},     {100, 50, 4999, false},    {4097, 1, 4096, false},
    };
    for (const Case& c : cases) {
        Image img = Image::Filled(c.w, c.h, 1, 2, 3, 255);
        // Alpha is the fourth byte of a pixel, so pixel 4096 is changed at byte 16387. 254 is the
        // smallest step away from opaque, which a loose threshold would miss.
        if (c.translucent >= 0) img.Data()[c.translucent * 4 + 3] = 254;
        EXPECT_EQ(img.AllOpaque(), c.opaque) << c.w << "x" << c.h << ", translucent at " << c.translucent;
    }
}

TEST(HostImage, PremultiplyOpaqueIsIdentityAndTransparentIsBlack) {
    // The counter is an int because a std::uint8_t would wrap to 0 before reaching 256 and the
    // loop would not end.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(Image::PremultiplyChannel(static_cast<std::uint8_t>(c), 255), c);
        EXPECT_EQ(Image::PremultiplyChannel(static_cast<std::uint8_t>(c), 0), 0);
        EXPECT_EQ(Image::UnpremultiplyChannel(static_cast<std::uint8_t>(c), 255), c);
        // Alpha 0 has no quotient to compute, so the result is defined as 0 for each colour.
        EXPECT_EQ(Image::UnpremultiplyChannel(static_cast<std::uint8_t>(c), 0), 0);
    }
}

TEST(HostImage, PremultiplyRoundsToNearest) {
    EXPECT_EQ(Image::PremultiplyChannel(255, 128), 128);
    EXPECT_EQ(Image::PremultiplyChannel(100, 128), 50);  // 50.196
    EXPECT_EQ(Image::PremultiplyChannel(1, 128), 1);     // 0.502
    EXPECT_EQ(Image::PremultiplyChannel(1, 127), 0);     // 0.498
}

// Read-back colour may exceed alpha after blending or rounding: it must not wrap.
TEST(HostImage, UnpremultiplyLimitsColourAboveAlpha) {
    // 200 * 255 / 100 is 510, which would wrap to 254 in a byte; the result is limited to 255
    // instead.
    EXPECT_EQ(Image::UnpremultiplyChannel(200, 100), 255);
    EXPECT_EQ(Image::UnpremultiplyChannel(100, 100), 255);
    EXPECT_EQ(Image::UnpremultiplyChannel(50, 100), 128);  // 127.5 rounds up
}

// Every valid premultiplied value survives unpremultiply then premultiply unchanged.
TEST(HostImage, PremultipliedValuesRoundTripExactly) {
    // Alpha starts at 1 because 0 keeps no colour, and c stops at a because a premultiplied
    // channel cannot exceed its alpha. For c = 1 and a = 2, 127.5 rounds to 128, and 128 * 2 / 255
    // rounds back to 1.
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c <= a; ++c) {
            const auto straight = Image::UnpremultiplyChannel(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
            ASSERT_EQ(Image::PremultiplyChannel(straight, static_cast<std::uint8_t>(a)), c) << "c=" << c << " a=" << a;
        }
}

// Straight values lose precision at low alpha; the loss is bounded by half a premultiplied step
// scaled back up (127.5 / a) plus the final rounding (0.5).
TEST(HostImage, StraightValuesRoundTripWithinTheQuantisationBound) {
    for (int a = 1; a < 256; ++a)
        for (int s = 0; s < 256; ++s) {
            const auto p = Image::PremultiplyChannel(static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(a));
            const int back = Image::UnpremultiplyChannel(p, static_cast<std::uint8_t>(a));
            // At a = 1 the bound is 128: s = 127 premultiplies to 0 and comes back as 0, a loss of
            // 127. At a = 255 the bound shrinks to 1.
            ASSERT_LE(std::abs(back - s), 127.5 / a + 0.5) << "s=" << s << " a=" << a;
        }
}

TEST(HostImage, PremultiplyLeavesAlphaAlone) {
    Image img(1, 1);
    std::uint8_t* p = img.Pixel(0, 0);
    p[0] = 200;
    p[1] = 100;
    p[2] = 0;
    // 51 is a fifth of 255, so 200 and 100 become exactly 40 and 20, and the way back gives the
    // starting colours without rounding loss.
    p[3] = 51;
    const Image pre = img.Premultiplied();
    ExpectPixel(pre, 0, 0, 40, 20, 0, 51);
    const Image straight = pre.Unpremultiplied();
    ExpectPixel(straight, 0, 0, 200, 100, 0, 51);
}
