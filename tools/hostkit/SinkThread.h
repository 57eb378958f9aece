#pragma once

#include "hostkit/BoundedQueue.h"
#include "hostkit/FrameSink.h"

#include <string>
#include <thread>

// Writes frames to a sink on a thread of its own, so that encoding (the pipe into ffmpeg, a PNG
// file) overlaps the caller's render and read-back. At most `depth` frames wait; Push() blocks
// while the queue is full, so memory stays flat. Written pictures come back through Spare() to be
// filled again. The sink is used by the thread alone between the first Push() and Drain()/Stop();
// after those the caller may Finish() or Abort() it.
class SinkThread {
public:
    explicit SinkThread(FrameSink& sink, size_t depth = 2);
    ~SinkThread();
    SinkThread(const SinkThread&) = delete;
    SinkThread& operator=(const SinkThread&) = delete;

    // A picture to fill for the next Push(): one already written, or an empty one.
    Image Spare();
    // Queues a frame; false with the sink's error once a write has failed (the frame is dropped).
    bool Push(Image&& frame, std::string* error);
    // Waits until every queued frame is written and ends the thread; false with the first failure.
    bool Drain(std::string* error);
    // Ends the thread after the write in progress; frames still queued are dropped.
    void Stop();

private:
    void Run();
    void Join();

    FrameSink& sink;
    std::thread thread;  // started and joined by the caller alone
    // Frames waiting to be written; closed by Drain(), failed by a write that went wrong.
    BoundedQueue<Image> queue;
};
