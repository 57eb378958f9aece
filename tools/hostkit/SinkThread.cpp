/*
 * Moves frame writing to a worker thread through a bounded queue. Push() adds frames, Run() writes
 * them in order and puts the used pictures into spare, and Drain() or Stop() ends the worker. One
 * mutex guards the queue, the spares and the flags, and one condition variable serves both
 * directions, so each change notifies all waiters.
 */
#include "hostkit/SinkThread.h"

#include <algorithm>
#include <utility>

#include "hostkit/ThreadName.h"

// A depth of 0 would leave Push() waiting forever for space.
SinkThread::SinkThread(FrameSink& s, size_t d) : sink(s), depth(std::max<size_t>(1, d)) {}

SinkThread::~SinkThread() {
    Stop();
}

Image SinkThread::Spare() {
    std::lock_guard<std::mutex> lock(mutex);
    if (spare.empty()) return Image();
    Image picture = std::move(spare.back());
    spare.pop_back();
    return picture;
}

bool SinkThread::Push(Image&& frame, std::string* why) {
    std::unique_lock<std::mutex> lock(mutex);
    // The worker starts with the first frame. After Drain() or Stop() another Push() starts a new
    // one, which is why the end flags are reset; a failure is never reset.
    if (!thread.joinable() && !failed) {
        finishing = stopping = false;
        thread = std::thread(&SinkThread::Run, this);
    }
    changed.wait(lock, [&] { return failed || queue.size() < depth; });
    if (failed) {
        if (why) *why = error;
        return false;
    }
    queue.push_back(std::move(frame));
    lock.unlock();
    changed.notify_all();
    return true;
}

void SinkThread::Run() {
    NameThisThread("fxhost-encode");
    for (;;) {
        Image frame;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stopping || finishing || !queue.empty(); });
            // When finishing, the worker leaves only once the queue is empty; when stopping, it
            // leaves with frames still queued.
            if (stopping || queue.empty()) return;
            frame = std::move(queue.front());
            queue.pop_front();
        }
        // Space in the queue: the renderer may go on while this frame is written.
        changed.notify_all();
        std::string why;
        // Written without the lock, so Push() and Spare() are not held up by a slow write.
        const bool ok = sink.Write(frame, &why);
        {
            std::lock_guard<std::mutex> lock(mutex);
            spare.push_back(std::move(frame));
            if (!ok) {
                failed = true;
                error = why.empty() ? "writing a frame failed" : why;
                queue.clear();
            }
        }
        changed.notify_all();
        if (!ok) return;
    }
}

void SinkThread::Join() {
    if (thread.joinable()) thread.join();
}

bool SinkThread::Drain(std::string* why) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        finishing = true;
    }
    changed.notify_all();
    // Joined without holding the mutex, since the worker needs it to finish; holding it here would
    // deadlock.
    Join();
    std::lock_guard<std::mutex> lock(mutex);
    if (failed && why) *why = error;
    return !failed;
}

void SinkThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    Join();
    std::lock_guard<std::mutex> lock(mutex);
    queue.clear();
}
