/*
 * Runs a decoder thread that fills a bounded queue while the display thread empties it. Start
 * opens the source and launches Run, which decodes a frame, stamps it with a clip time and waits
 * for room; TakeDue and WaitFirst remove frames and wake it. The mutex guards the queue, the
 * flags, the counters and the clip's start time, while the source belongs to Run alone for as long
 * as the thread lives. Restart only raises a flag, and Run does the reopening.
 */
#include "hostkit/InputThread.h"

#include <chrono>

namespace {

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The decoder re-checks a full queue at least this often, so frames overtaken by the clock are
// dropped even when nobody takes any.
constexpr double kPollSeconds = 0.005;

}  // namespace

InputThread::InputThread(Opener o, Settings s) : opener(std::move(o)), settings(std::move(s)) {
    if (!settings.clock) settings.clock = SteadySeconds;
    // Run looks at queue[1] when the queue is full, so a full queue must hold at least two frames.
    if (settings.capacity < 2) settings.capacity = 2;
}

InputThread::~InputThread() {
    Stop();
}

double InputThread::Now() const {
    return settings.clock();
}

bool InputThread::Reopen(std::string* why) {
    source = opener(why);
    return source != nullptr;
}

bool InputThread::Start(std::string* why) {
    // An earlier thread must be gone before its source is replaced.
    Stop();
    if (!Reopen(why)) return false;
    // info and fps are settled before the thread exists, so Run can read them without the lock.
    info = source->Info();
    // The last fallback also keeps Run from dividing by a zero rate.
    fps = info.fps > 0.0 ? info.fps : (settings.fps > 0.0 ? settings.fps : 30.0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
        restartWanted = false;
        failed = false;
        error.clear();
        queue.clear();
        clipStart = Now();
    }
    thread = std::thread(&InputThread::Run, this);
    return true;
}

void InputThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // Run uses the source without holding the mutex, so the source may be released only after the
    // join.
    if (thread.joinable()) thread.join();
    source.reset();
}

void InputThread::Restart() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        restartWanted = true;
        queue.clear();
    }
    changed.notify_all();
}

double InputThread::ClipTime() const {
    std::lock_guard<std::mutex> lock(mutex);
    return Now() - clipStart;
}

void InputThread::Run() {
    // A still picture (no rate, never ending) needs decoding only once per start.
    const bool still = info.endless && info.fps <= 0.0 && !settings.live;
    std::int64_t number = 0;
    std::int64_t inThisPass = 0;
    bool stillDone = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping) return;
            if (restartWanted) {
                restartWanted = false;
                // Opening a source can be slow, so it happens unlocked. A Restart() that comes in
                // meanwhile sets the flag again and is served on a later turn of the loop.
                lock.unlock();
                std::string why;
                // A camera has no start to go back to; only its clock restarts.
                if (!settings.live && !Reopen(&why)) {
                    lock.lock();
                    error = why;
                    failed = true;
                    return;
                }
                lock.lock();
                queue.clear();
                // The clock starts after the reopening; otherwise the time spent opening would
                // make the first frames late.
                clipStart = Now();
                number = 0;
                inThisPass = 0;
                stillDone = false;
            }
            if (still && stillDone) {
                // No timeout is needed here, since Stop() and Restart() both notify after setting
                // their flag.
                changed.wait(lock, [&] { return stopping || restartWanted; });
                continue;
            }
        }

        LiveFrame frame;
        std::string why;
        if (!source->Next(&frame.image, &why)) {
            std::lock_guard<std::mutex> lock(mutex);
            // Without this check a source that opens but yields nothing would be reopened forever.
            if (why.empty() && inThisPass == 0) why = "the input has no frames";
            if (!why.empty()) {
                error = why;
                failed = true;
                return;
            }
            // The end of the clip: play it again, the clock running on.
            if (!Reopen(&why)) {
                error = why;
                failed = true;
                return;
            }
            inThisPass = 0;
            continue;
        }
        ++inThisPass;

        std::unique_lock<std::mutex> lock(mutex);
        if (stopping) return;
        if (restartWanted) continue;  // decoded before the restart: not part of the new pass
        ++decoded;
        frame.number = number++;
        // number is not reset when the clip loops, so times keep rising: at 30 fps the second pass
        // of a 90-frame clip begins with number 90, due at 3.0 s.
        frame.clipTime = settings.live ? Now() - clipStart : static_cast<double>(frame.number) / fps;
        if (still) stillDone = true;
        for (;;) {
            if (stopping || restartWanted) break;
            if (queue.size() < settings.capacity) {
                queue.push_back(std::move(frame));
                break;
            }
            // Full: the oldest frame is dead once the one after it is due.
            if (queue[1].clipTime <= Now() - clipStart) {
                // With frames at 0, 0.033 and 0.067 s queued and the clock at 0.04, the second is
                // already due, so the first goes and makes room for the new one.
                queue.pop_front();
                ++dropped;
                continue;
            }
            // The wait gives up the mutex, so the display can take frames. Taking one notifies at
            // once, but the clock moving on notifies nobody, hence the timeout.
            changed.wait_for(lock, std::chrono::duration<double>(kPollSeconds));
        }
    }
}

bool InputThread::TakeDue(LiveFrame* out) {
    std::unique_lock<std::mutex> lock(mutex);
    const double now = Now() - clipStart;
    size_t due = 0;
    while (due < queue.size() && queue[due].clipTime <= now) ++due;
    if (due == 0) return false;
    // Clip times rise along the queue, so the due frames are at its front. With 0, 0.033 and 0.067
    // s queued at 0.07, due is 3: the third is taken and two count as dropped.
    dropped += static_cast<std::int64_t>(due - 1);
    *out = std::move(queue[due - 1]);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(due));
    // Unlocking first lets the woken decoder take the mutex straight away.
    lock.unlock();
    changed.notify_all();
    return true;
}

bool InputThread::WaitFirst(LiveFrame* out, double timeoutSeconds, std::string* why) {
    // The deadline uses the real clock even when settings.clock is replaced, so a clock that
    // stands still cannot stop the timeout.
    const double deadline = SteadySeconds() + timeoutSeconds;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (failed) {
                if (why) *why = error;
                return false;
            }
            if (!queue.empty()) {
                *out = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                changed.notify_all();
                return true;
            }
        }
        if (SteadySeconds() > deadline) {
            if (why) *why = "no frame arrived from the input within " + std::to_string(static_cast<int>(timeoutSeconds)) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool InputThread::Failed(std::string* why) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed && why) *why = error;
    return failed;
}

std::int64_t InputThread::Dropped() const {
    std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

std::int64_t InputThread::Decoded() const {
    std::lock_guard<std::mutex> lock(mutex);
    return decoded;
}

double InputThread::NewestQueued() const {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.empty() ? -1.0 : queue.back().clipTime;
}
