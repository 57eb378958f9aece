#pragma once

#include "hostkit/BoundedQueue.h"
#include "hostkit/FrameSource.h"

#include <memory>
#include <string>
#include <thread>

// Reads a source ahead on a thread of its own, so that decoding (an ffmpeg pipe, a demo scene, a
// picture file) overlaps the caller's upload and render. At most `depth` pictures wait; the
// caller's pictures go back to the decoder to be filled again, so a long run allocates nothing
// and its memory stays flat. Frames, the end and a failure arrive in the order the wrapped source
// gave them. The wrapped source's Next() and SkipTo() are called by the thread alone until Stop()
// (or the destructor); what it fixed at construction (Info(), a video's probe) may be read meanwhile.
class PrefetchSource : public FrameSource {
public:
    explicit PrefetchSource(std::unique_ptr<FrameSource> inner, size_t depth = 3);
    ~PrefetchSource() override;
    PrefetchSource(const PrefetchSource&) = delete;
    PrefetchSource& operator=(const PrefetchSource&) = delete;

    // Stops reading ahead, drops what was read, and moves the wrapped source; the next Next()
    // starts the thread again from there.
    bool SkipTo(std::int64_t frame, std::string* error) override;
    // Starts reading ahead now (Next() starts it otherwise).
    void Start();
    // Waits for the next picture; *out's buffer goes back to the decoder.
    bool Next(Image* out, std::string* error) override;
    bool Opaque() const override { return inner->Opaque(); }
    // Ends the thread (it finishes the picture it is reading first); pictures not taken are dropped.
    void Stop();

    const FrameSource& Inner() const { return *inner; }

private:
    void Run();

    std::unique_ptr<FrameSource> inner;
    std::thread thread;  // started and joined by the caller alone
    // Pictures read, waiting for the caller; closed when the wrapped source says no more.
    BoundedQueue<Image> ready;
};
