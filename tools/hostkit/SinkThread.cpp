#include "hostkit/SinkThread.h"

#include <utility>

#include "hostkit/ThreadName.h"

SinkThread::SinkThread(FrameSink& s, size_t depth) : sink(s), queue(depth) {}

SinkThread::~SinkThread() {
    Stop();
}

Image SinkThread::Spare() {
    return queue.TakeSpare();
}

bool SinkThread::Push(Image&& frame, std::string* why) {
    // After a failed write the thread is not started again: the failure stands.
    if (!thread.joinable() && !queue.Failed(nullptr)) {
        queue.Reopen();
        thread = std::thread(&SinkThread::Run, this);
    }
    return queue.Push(std::move(frame), why);
}

void SinkThread::Run() {
    NameThisThread("fxhost-encode");
    for (;;) {
        Image frame;
        // Taking it makes space in the queue: the renderer may go on while this frame is written.
        if (!queue.Pop(&frame, nullptr)) return;
        std::string why;
        const bool ok = sink.Write(frame, &why);
        queue.GiveBack(std::move(frame));
        if (!ok) {
            queue.Fail(why.empty() ? "writing a frame failed" : why);
            return;
        }
    }
}

void SinkThread::Join() {
    if (thread.joinable()) thread.join();
}

bool SinkThread::Drain(std::string* why) {
    queue.Close();
    Join();
    return !queue.Failed(why);
}

void SinkThread::Stop() {
    queue.Cancel();
    Join();
    queue.Discard();
}
