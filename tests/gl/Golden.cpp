/*
 * Compares a rendered picture with its stored PNG, or replaces the PNG when FX_UPDATE_GOLDEN is
 * set. The comparison walks the picture in tiles and gives each tile its own verdict, while one
 * difference picture is filled across all of them. The pictures for inspection are written after
 * the last tile, so one run reports every bad part.
 */
#include "Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fxtest {

void ExpectMatchesGolden(const Image& picture, const std::string& name, int tileWidth, int tileHeight) {
    std::filesystem::create_directories(FX_OUTPUT_DIR);
    const std::string golden = std::string(FX_GOLDEN_DIR) + "/" + name + ".png";
    std::string error;
    // Being set is enough, whatever the value. The return comes before any comparison, so an
    // update run checks only that the PNG could be written.
    if (std::getenv("FX_UPDATE_GOLDEN") != nullptr) {
        EXPECT_TRUE(picture.WritePng(golden, &error)) << error;
        return;
    }
    Image expected;
    ASSERT_TRUE(Image::ReadPng(golden, &expected, &error)) << error << " (FX_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(expected.Width(), picture.Width()) << name;
    ASSERT_EQ(expected.Height(), picture.Height()) << name;
    // A tile size of zero or less makes the whole picture one part.
    const int tw = tileWidth > 0 ? tileWidth : picture.Width();
    const int th = tileHeight > 0 ? tileHeight : picture.Height();
    Image diff(picture.Width(), picture.Height());
    bool failed = false;
    for (int ty = 0; ty < picture.Height(); ty += th) {
        for (int tx = 0; tx < picture.Width(); tx += tw) {
            double sum = 0.0;
            size_t flipped = 0, channels = 0;
            for (int y = ty; y < std::min(ty + th, picture.Height()); ++y) {
                for (int x = tx; x < std::min(tx + tw, picture.Width()); ++x) {
                    for (int c = 0; c < 4; ++c) {
                        const int d = std::abs(int(picture.Pixel(x, y)[c]) - int(expected.Pixel(x, y)[c]));
                        sum += d;
                        flipped += d > 24 ? 1 : 0;
                        ++channels;
                        // Times 8, a difference of 24 shows as 192 and anything from 32 up
                        // saturates at 255. Alpha stays opaque so the picture can be seen; alpha
                        // differences still count in the sums above.
                        diff.Pixel(x, y)[c] = c == 3 ? 255 : static_cast<std::uint8_t>(std::min(255, d * 8));
                    }
                }
            }
            const double mean = sum / double(channels);
            // Integer division: a 32 x 32 part has 4096 channels and may flip 20, while a part
            // under 50 pixels may flip none.
            const bool fewFlips = flipped <= channels / 200;
            EXPECT_LE(mean, 1.0) << name << ", part at " << tx << ", " << ty << ": mean difference; see "
                                 << FX_OUTPUT_DIR;
            EXPECT_TRUE(fewFlips) << name << ", part at " << tx << ", " << ty << ": " << flipped
                                  << " channels differ by more than 24; see " << FX_OUTPUT_DIR;
            failed = failed || mean > 1.0 || !fewFlips;
        }
    }
    if (failed) {
        picture.WritePng(std::string(FX_OUTPUT_DIR) + "/" + name + ".actual.png", &error);
        diff.WritePng(std::string(FX_OUTPUT_DIR) + "/" + name + ".diff.png", &error);
    }
}

}  // namespace fxtest
