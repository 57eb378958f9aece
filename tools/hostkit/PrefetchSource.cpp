/*
 * Runs a wrapped frame source on a worker thread that fills a bounded queue while the caller pops
 * from it. Start() reopens the queue before launching the worker. Stop() cancels it, joins and
 * recycles what was left, after which SkipTo() can move the wrapped source with no second thread
 * in it.
 */
#include "hostkit/PrefetchSource.h"

#include <utility>

#include "hostkit/ThreadName.h"

PrefetchSource::PrefetchSource(std::unique_ptr<FrameSource> in, size_t depth) : inner(std::move(in)), ready(depth) {
    info = inner->Info();
}

PrefetchSource::~PrefetchSource() {
    Stop();
}

void PrefetchSource::Stop() {
    // Cancelled before the join, or a worker waiting for space would never return.
    ready.Cancel();
    if (thread.joinable()) thread.join();
    ready.Recycle();
}

bool PrefetchSource::SkipTo(std::int64_t frame, std::string* why) {
    Stop();
    return inner->SkipTo(frame, why);
}

void PrefetchSource::Run() {
    NameThisThread("fxhost-decode");
    for (;;) {
        Image picture;
        if (!ready.WaitForSpace(&picture)) return;
        std::string why;
        if (!inner->Next(&picture, &why)) {
            ready.Close(std::move(why));
            return;
        }
        // Stopped meanwhile: the picture is kept to be filled again after a skip.
        if (!ready.Push(std::move(picture), nullptr)) {
            ready.GiveBack(std::move(picture));
            return;
        }
    }
}

void PrefetchSource::Start() {
    if (thread.joinable()) return;
    ready.Reopen();
    thread = std::thread(&PrefetchSource::Run, this);
}

bool PrefetchSource::Next(Image* out, std::string* why) {
    Start();
    return ready.PopRecycling(out, why);
}
