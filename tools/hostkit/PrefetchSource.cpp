/*
 * A worker thread reads the wrapped source into `ready`, and Next() swaps pictures out and hands
 * buffers back through `spare`. One mutex guards both queues and the stopping, ended and error
 * fields; one condition variable wakes either side. Start() or the first Next() launches the
 * thread, and Stop() joins it before SkipTo() moves the wrapped source.
 */
#include "hostkit/PrefetchSource.h"

#include <algorithm>
#include <utility>

#include "hostkit/ThreadName.h"

// A depth of 0 is raised to 1; otherwise the worker would never read and Next() would wait
// forever.
PrefetchSource::PrefetchSource(std::unique_ptr<FrameSource> in, size_t d)
    : inner(std::move(in)), depth(std::max<size_t>(1, d)) {
    info = inner->Info();
}

PrefetchSource::~PrefetchSource() {
    Stop();
}

void PrefetchSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep.
        stopping = true;
    }
    changed.notify_all();
    // Joined without the mutex, which the worker needs in order to see the flag and leave.
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    while (!ready.empty()) {
        spare.push_back(std::move(ready.front()));
        ready.pop_front();
    }
    ended = false;
    error.clear();
}

bool PrefetchSource::SkipTo(std::int64_t frame, std::string* why) {
    Stop();
    return inner->SkipTo(frame, why);
}

void PrefetchSource::Run() {
    NameThisThread("fxhost-decode");
    for (;;) {
        Image picture;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stopping || ready.size() < depth; });
            if (stopping) return;
            if (!spare.empty()) {
                picture = std::move(spare.back());
                spare.pop_back();
            }
        }
        std::string why;
        // Reads without the lock, so Next() can take waiting pictures meanwhile.
        const bool got = inner->Next(&picture, &why);
        std::lock_guard<std::mutex> lock(mutex);
        if (!got) {
            ended = true;
            error = std::move(why);
            changed.notify_all();
            return;
        }
        ready.push_back(std::move(picture));
        changed.notify_all();
    }
}

void PrefetchSource::Start() {
    std::lock_guard<std::mutex> lock(mutex);
    StartLocked();
}

void PrefetchSource::StartLocked() {
    // A thread that ran to the end stays joinable until Stop(), so calling Next() after the end
    // returns false again instead of restarting.
    if (thread.joinable()) return;
    stopping = false;
    ended = false;
    error.clear();
    thread = std::thread(&PrefetchSource::Run, this);
}

bool PrefetchSource::Next(Image* out, std::string* why) {
    std::unique_lock<std::mutex> lock(mutex);
    StartLocked();
    // Pictures still queued when the source ends are delivered first; only an empty queue reports
    // the end.
    changed.wait(lock, [&] { return !ready.empty() || ended; });
    if (ready.empty()) {
        if (why && !error.empty()) *why = error;
        return false;
    }
    std::swap(*out, ready.front());
    spare.push_back(std::move(ready.front()));
    ready.pop_front();
    lock.unlock();
    changed.notify_all();
    return true;
}
