// The render job's decode and encode threads: frames, the end and failures come through in order,
// queues stay bounded, and stopping half way neither hangs nor loses track of a thread. No GL and no
// plugin, so a ThreadSanitizer build can build and run this binary on its own.
#include "hostkit/PrefetchSource.h"
#include "hostkit/SinkThread.h"
#include "hostkit/VideoProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Frame i is a 3x2 picture whose first byte is i; fails after `failAfter` frames when set.
class CountingSource : public FrameSource {
public:
    CountingSource(std::int64_t frames, std::int64_t failAfter = -1) : frames(frames), failAfter(failAfter) {
        info.width = 3;
        info.height = 2;
        info.frameCount = frames;
    }
    bool SkipTo(std::int64_t frame, std::string*) override {
        next = frame;
        return true;
    }
    bool Next(Image* out, std::string* error) override {
        if (failAfter >= 0 && next == failAfter) {
            *error = "decoder broke at frame " + std::to_string(next);
            return false;
        }
        if (frames >= 0 && next >= frames) return false;
        if (out->Width() != 3) *out = Image(3, 2);
        out->Data()[0] = static_cast<std::uint8_t>(next++);
        return true;
    }
    std::atomic<std::int64_t> next{0};

private:
    std::int64_t frames, failAfter;
};

// Keeps the first byte of every frame; refuses frame `failAt` when set.
class RecordingSink : public FrameSink {
public:
    explicit RecordingSink(int failAt = -1) : failAt(failAt) {}
    bool Write(const Image& frame, std::string* error) override {
        if (static_cast<int>(written.size()) == failAt) {
            *error = "encoder broke";
            return false;
        }
        written.push_back(frame.Data()[0]);
        return true;
    }
    bool Finish(std::string*) override { return true; }
    void Abort() override {}
    std::string Describe() const override { return "recording"; }
    std::vector<int> written;

private:
    int failAt;
};

std::vector<int> Upto(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(HostPipeline, PrefetchGivesEveryFrameInOrderThenTheEndOrTheFailure) {
    struct Case {
        std::int64_t frames, failAfter;
        size_t depth;
        int expected;
        const char* error;
    };
    const Case cases[] = {
        {0, -1, 3, 0, ""},                               // nothing at all
        {1, -1, 1, 1, ""},                               // the smallest queue
        {9, -1, 3, 9, ""},                               // more frames than the queue holds
        {9, 4, 2, 4, "decoder broke at frame 4"},        // a failure after some frames
        {9, 0, 3, 0, "decoder broke at frame 0"},        // a failure before any
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, fail after " + std::to_string(c.failAfter));
        PrefetchSource source(std::make_unique<CountingSource>(c.frames, c.failAfter), c.depth);
        EXPECT_EQ(source.Info().frameCount, c.frames);
        std::vector<int> got;
        Image picture;
        std::string error;
        while (source.Next(&picture, &error)) got.push_back(picture.Data()[0]);
        EXPECT_EQ(got, Upto(c.expected));
        EXPECT_EQ(error, c.error);
        // The end stays the end.
        error.clear();
        EXPECT_FALSE(source.Next(&picture, &error));
    }
}

TEST(HostPipeline, PrefetchReadsAtMostItsDepthAheadAndSkipStartsOver) {
    auto counting = std::make_unique<CountingSource>(-1);
    CountingSource& inner = *counting;
    PrefetchSource source(std::move(counting), 2);
    source.Start();
    Image picture;
    std::string error;
    ASSERT_TRUE(source.Next(&picture, &error));
    EXPECT_EQ(picture.Data()[0], 0);
    source.Stop();
    // One taken, at most two waiting, one being read when the queue filled.
    EXPECT_LE(inner.next.load(), 4);
    ASSERT_TRUE(source.SkipTo(40, &error)) << error;
    for (int want : {40, 41, 42}) {
        ASSERT_TRUE(source.Next(&picture, &error)) << error;
        EXPECT_EQ(picture.Data()[0], want);
    }
    // The destructor ends the thread with frames still queued.
}

TEST(HostPipeline, SinkThreadWritesEveryFrameInOrderAndReusesPictures) {
    for (size_t depth : {1u, 2u, 5u}) {
        RecordingSink sink;
        SinkThread encoder(sink, depth);
        std::string error;
        for (int i = 0; i < 12; ++i) {
            Image frame = encoder.Spare();
            if (frame.Empty()) frame = Image(3, 2);
            frame.Data()[0] = static_cast<std::uint8_t>(i);
            ASSERT_TRUE(encoder.Push(std::move(frame), &error)) << error;
        }
        ASSERT_TRUE(encoder.Drain(&error)) << error;
        EXPECT_EQ(sink.written, Upto(12)) << "depth " << depth;
        EXPECT_FALSE(encoder.Spare().Empty()) << "written pictures come back";
    }
}

TEST(HostPipeline, SinkThreadReportsTheFirstWriteFailure) {
    RecordingSink sink(3);
    SinkThread encoder(sink, 2);
    std::string error;
    int accepted = 0;
    for (int i = 0; i < 50; ++i) {
        Image frame(3, 2);
        frame.Data()[0] = static_cast<std::uint8_t>(i);
        if (!encoder.Push(std::move(frame), &error)) break;
        ++accepted;
    }
    // Frames queued behind the failed one may have been accepted; none is written after it.
    EXPECT_GE(accepted, 3);
    std::string drained;
    EXPECT_FALSE(encoder.Drain(&drained));
    EXPECT_EQ(drained, "encoder broke");
    EXPECT_EQ(sink.written, Upto(3));
}

TEST(HostPipeline, SinkThreadStopsWithFramesQueued) {
    // A sink that holds its first write until the test lets it go, so frames are still queued at Stop.
    class HeldSink : public RecordingSink {
    public:
        bool Write(const Image& frame, std::string* error) override {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return RecordingSink::Write(frame, error);
        }
        void WaitEntered() {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return entered; });
        }
        void Release() {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
    } sink;
    SinkThread encoder(sink, 2);
    std::string error;
    for (int i = 0; i < 3; ++i) {
        Image frame(3, 2);
        frame.Data()[0] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(encoder.Push(std::move(frame), &error)) << error;
        if (i == 0) sink.WaitEntered();
    }
    sink.Release();
    encoder.Stop();
    // The write in progress finished; queued frames may or may not have gone out before the stop
    // was seen, but those that did are whole and in order.
    const size_t written = sink.written.size();
    EXPECT_GE(written, 1u);
    EXPECT_EQ(sink.written, Upto(static_cast<int>(written)));
}

// Only formats that cannot carry alpha skip the host's look at it; unknown ones are looked at.
TEST(HostPipeline, PixelFormatsWithoutAlphaAreOpaque) {
    for (const char* f : {"yuv420p", "yuvj420p", "yuv444p10le", "nv12", "p010le", "gray", "gray16le", "gbrp",
                          "gbrp10le", "rgb24", "bgr24", "rgb48le", "bgr0", "0rgb", "uyvy422", "yuyv422"})
        EXPECT_TRUE(PixelFormatIsOpaque(f)) << f;
    for (const char* f : {"yuva420p", "yuva444p10le", "rgba", "bgra", "argb", "abgr", "gbrap", "gbrap10le", "ya8",
                          "ya16le", "rgba64le", "pal8", "", "something-new"})
        EXPECT_FALSE(PixelFormatIsOpaque(f)) << f;
}
