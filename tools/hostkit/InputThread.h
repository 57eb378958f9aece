#pragma once

#include "hostkit/Image.h"
#include "hostkit/VideoIO.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Decodes a live preview's input ahead of the display on its own thread, into a small bounded
// queue of frames stamped with their time in the clip. The display takes the newest frame that is
// due and never waits; frames it passes over, and queued frames that a newer due frame has
// overtaken, are dropped and counted, so the clip keeps its own timing when the display is slow.
// Clips loop (the source is opened again at its end); a still picture is decoded once.
struct LiveFrame {
    Image image;
    double clipTime = 0.0;     // seconds since the clip (re)started at which the frame is due
    std::int64_t number = 0;   // counts on across loops; 0 again after Restart()
};

class InputThread {
public:
    using Opener = std::function<std::unique_ptr<FrameSource>(std::string* error)>;
    using Clock = std::function<double()>;  // seconds, monotonic

    struct Settings {
        double fps = 30.0;      // frame rate when the source has none of its own
        size_t capacity = 3;    // frames decoded ahead
        bool live = false;      // a camera: every frame is due when it arrives
        Clock clock;            // the steady clock when empty
    };

    InputThread(Opener opener, Settings settings);
    ~InputThread();
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;

    // Opens the source here, so a bad input fails at once, then starts decoding.
    bool Start(std::string* error);
    void Stop();

    // The clip starts over: the queue empties and the clip clock goes back to 0.
    void Restart();
    // The newest due frame when it is newer than the last one taken; false otherwise.
    bool TakeDue(LiveFrame* out);
    // Waits (up to timeoutSeconds) for the first frame, for the window's first picture.
    bool WaitFirst(LiveFrame* out, double timeoutSeconds, std::string* error);

    // The decoder's failure, once it has stopped on one.
    bool Failed(std::string* error) const;
    double ClipTime() const;
    double Fps() const { return fps; }
    const SourceInfo& Info() const { return info; }
    std::int64_t Dropped() const;
    std::int64_t Decoded() const;
    // Clip time of the newest frame in the queue, or -1 when it is empty.
    double NewestQueued() const;

private:
    void Run();
    bool Reopen(std::string* error);
    double Now() const;

    Opener opener;
    Settings settings;
    double fps = 30.0;
    SourceInfo info;
    std::unique_ptr<FrameSource> source;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<LiveFrame> queue;
    std::thread thread;
    bool stopping = false;
    bool restartWanted = false;
    double clipStart = 0.0;
    std::int64_t dropped = 0;
    std::int64_t decoded = 0;
    std::string error;
    bool failed = false;
};
