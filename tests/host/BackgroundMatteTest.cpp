// The clean plate's pieces in process: the gain between a frame and the plate found under a
// person who covers much of the frame, and the matte of an input without an end (a camera),
// which learns its plate from the first frames.
#include "hostkit/CleanPlate.h"
#include "hostkit/MatteSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 96;
constexpr int kH = 54;

std::uint8_t Level(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A textured background times gain, with a flat figure covering columns [x0, x0 + width).
Image Scene(double gain, int x0, int width) {
    Image img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            const double base[3] = {40.0 + (x * 37 + y * 11) % 90, 60.0 + (x * 13 + y * 29) % 80, 50.0 + ((x / 3) % 2) * 70};
            const bool figure = x >= x0 && x < x0 + width;
            for (int c = 0; c < 3; ++c) p[c] = figure ? Level(c == 0 ? 220 : 30) : Level(base[c] * gain);
            p[3] = 255;
        }
    return img;
}

// An input without an end, as a camera is: the figure walks 8 px a frame.
class WalkingCamera : public FrameSource {
public:
    WalkingCamera() {
        info.width = kW;
        info.height = kH;
        info.fps = 30.0;
        info.endless = true;
        info.description = "a camera";
    }
    bool SkipTo(std::int64_t frame, std::string*) override {
        next = frame;
        return true;
    }
    bool Next(Image* out, std::string*) override {
        *out = Scene(1.0, static_cast<int>(next++ * 8 % kW), 12);
        return true;
    }

private:
    std::int64_t next = 0;
};

}  // namespace

TEST(HostBackgroundMatte, TheGainIsFoundUnderALargeFigure) {
    const CleanPlate plate = PlateFromPicture(Scene(1.0, 0, 0));
    const struct {
        double gain;
        int figureWidth;  // of kW columns
    } cases[] = {{1.0, 0}, {1.2, 0}, {0.75, 0}, {1.0, 36}, {1.2, 36}, {0.75, 36}};
    for (const auto& c : cases) {
        const PlateGain g = EstimateGain(Scene(c.gain, 20, c.figureWidth), plate, DifferenceTolerance(plate, 16.0));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(g.rgb[k], c.gain, 0.02) << "gain " << c.gain << ", figure " << c.figureWidth << ", channel " << k;
    }
}

TEST(HostBackgroundMatte, ACameraLearnsFromItsFirstFramesThenMattesTheFigure) {
    MatteSettings settings;
    settings.kind = MatteSettings::Kind::Background;
    settings.learnFrames = 5;
    std::vector<std::string> notes;
    std::string error;
    std::unique_ptr<MattedSource> matted =
        MattedSource::Open(std::make_unique<WalkingCamera>(), "camera", settings, &notes, &error);
    ASSERT_TRUE(matted) << error;
    ASSERT_TRUE(matted->SkipTo(0, &error)) << error;
    Image frame;
    for (int i = 0; i < 11; ++i) {  // the figure stays whole in the frame
        ASSERT_TRUE(matted->Next(&frame, &error)) << error;
        const int x0 = i * 8 % kW;
        int inside = 0, outside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool white = frame.Pixel(x, y)[3] > 128;
                if (x >= x0 + 2 && x < x0 + 10) inside += white;
                else if (x < x0 - 2 || x >= x0 + 14) outside += white;
            }
        if (i < settings.learnFrames) {
            EXPECT_EQ(inside + outside, 0) << "frame " << i << " is still being learnt";
        } else {
            EXPECT_EQ(inside, 8 * kH) << "frame " << i;
            EXPECT_EQ(outside, 0) << "frame " << i;
        }
    }
}
