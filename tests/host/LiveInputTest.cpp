// The live preview's input thread, on a clock the test moves by hand: frames due by the clock
// are shown, frames overtaken are dropped and counted, clips loop, Restart starts over.
#include "hostkit/InputThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A clip of `length` frames (or endless with length < 0); each 1x1 frame carries its position in
// the pass (red) and which opening of the source made it (green).
class CountingSource : public FrameSource {
public:
    CountingSource(int length, int opening, double fps, int failAt) : length(length), opening(opening), failAt(failAt) {
        info.width = info.height = 1;
        info.fps = fps;
        info.endless = length < 0;
        info.frameCount = length;
    }
    bool SkipTo(std::int64_t frame, std::string*) override {
        next = static_cast<int>(frame);
        return true;
    }
    bool Next(Image* out, std::string* error) override {
        if (next == failAt) {
            *error = "decoder broke on frame " + std::to_string(next);
            return false;
        }
        if (length >= 0 && next >= length) return false;
        Image frame(1, 1);
        frame.Pixel(0, 0)[0] = static_cast<std::uint8_t>(next);
        frame.Pixel(0, 0)[1] = static_cast<std::uint8_t>(opening);
        frame.Pixel(0, 0)[3] = 255;
        ++next;
        *out = std::move(frame);
        return true;
    }

private:
    int length;
    int opening;
    int failAt;
    int next = 0;
};

// WaitFirst's limit only keeps a broken decoder from hanging the test; a busy machine never meets it.
constexpr double kHangGuardSeconds = 600.0;

struct Clip {
    int length = -1;
    double fps = 10.0;
    int failAt = -1;
    std::atomic<int> openings{0};
    std::atomic<double> now{100.0};

    InputThread::Opener Opener() {
        return [this](std::string*) {
            return std::make_unique<CountingSource>(length, ++openings, fps, failAt);
        };
    }
    InputThread::Settings Settings() {
        InputThread::Settings s;
        s.capacity = 3;
        s.clock = [this] { return now.load(); };
        return s;
    }
};

// Gives the decoder thread the processor until done() holds: no clock, no sleep, so a busy machine
// only makes it take longer (a hang is the test runner's time limit to catch).
template <typename F>
void WaitUntil(F done) {
    while (!done()) std::this_thread::yield();
}

TEST(LiveInput, SlowDisplayDropsFramesButShowsTheOneDueNow) {
    Clip clip;
    InputThread input(clip.Opener(), clip.Settings());
    std::string error;
    ASSERT_TRUE(input.Start(&error)) << error;
    LiveFrame frame;
    ASSERT_TRUE(input.WaitFirst(&frame, kHangGuardSeconds, &error)) << error;
    EXPECT_EQ(frame.number, 0);

    // Nothing is due before its time, however far ahead the decoder is.
    WaitUntil([&] { return input.NewestQueued() >= 0.3 - 1e-9; });
    EXPECT_FALSE(input.TakeDue(&frame));
    EXPECT_EQ(input.Dropped(), 0);

    // A display that stalls for a second sees frame 10 next, not frame 1; the nine between are dropped.
    clip.now = 101.0;
    WaitUntil([&] { return input.NewestQueued() >= 1.0 - 1e-9; });
    ASSERT_TRUE(input.TakeDue(&frame));
    EXPECT_EQ(frame.number, 10);
    EXPECT_DOUBLE_EQ(frame.clipTime, 1.0);
    EXPECT_EQ(frame.image.Pixel(0, 0)[0], 10);
    EXPECT_EQ(input.Dropped(), 9);
    // The queue stays bounded while the display is stalled.
    EXPECT_LE(input.Decoded(), 10 + 1 + 3 + 1);
    EXPECT_FALSE(input.TakeDue(&frame)) << "frame 11 is not due yet";
}

TEST(LiveInput, ClipsLoopWithTheClockRunningOnAndRestartStartsOver) {
    Clip clip;
    clip.length = 3;
    InputThread input(clip.Opener(), clip.Settings());
    std::string error;
    ASSERT_TRUE(input.Start(&error)) << error;
    LiveFrame frame;
    ASSERT_TRUE(input.WaitFirst(&frame, kHangGuardSeconds, &error)) << error;

    clip.now = 100.45;  // frame 4 overall: the second frame of the second pass
    WaitUntil([&] { return input.NewestQueued() >= 0.4 - 1e-9; });
    ASSERT_TRUE(input.TakeDue(&frame));
    EXPECT_EQ(frame.number, 4);
    EXPECT_EQ(frame.image.Pixel(0, 0)[0], 1) << "position in the pass";
    EXPECT_EQ(frame.image.Pixel(0, 0)[1], 2) << "second opening of the clip";

    input.Restart();
    ASSERT_TRUE(input.WaitFirst(&frame, kHangGuardSeconds, &error)) << error;
    EXPECT_EQ(frame.number, 0);
    EXPECT_EQ(frame.image.Pixel(0, 0)[0], 0);
    EXPECT_NEAR(input.ClipTime(), 0.0, 1e-9) << "the clip clock starts again";
    EXPECT_FALSE(input.Failed(&error));
}

TEST(LiveInput, DecoderFailuresAndEmptyClipsAreReported) {
    struct Case {
        int length;
        int failAt;
        const char* message;
    };
    const Case cases[] = {{-1, 2, "decoder broke on frame 2"}, {0, -1, "the input has no frames"}};
    for (const Case& c : cases) {
        Clip clip;
        clip.length = c.length;
        clip.failAt = c.failAt;
        InputThread input(clip.Opener(), clip.Settings());
        std::string error;
        ASSERT_TRUE(input.Start(&error)) << error;
        clip.now = 200.0;
        WaitUntil([&] { return input.Failed(nullptr); });
        input.Failed(&error);
        EXPECT_EQ(error, c.message);
    }
}

TEST(LiveInput, StillPictureIsDecodedOnce) {
    Clip clip;
    clip.fps = 0.0;  // a PNG: endless, no rate of its own
    InputThread input(clip.Opener(), clip.Settings());
    std::string error;
    ASSERT_TRUE(input.Start(&error)) << error;
    LiveFrame frame;
    ASSERT_TRUE(input.WaitFirst(&frame, kHangGuardSeconds, &error)) << error;
    clip.now = 110.0;
    // The decoder gets many turns at the processor, as many as a decoder would need to read the
    // picture again; it must not.
    for (int i = 0; i < 2000 && input.Decoded() == 1; ++i) std::this_thread::yield();
    EXPECT_EQ(input.Decoded(), 1);
    EXPECT_FALSE(input.TakeDue(&frame));
}

}  // namespace
