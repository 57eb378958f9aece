#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A queue of at most `capacity` items between one producer thread and one consumer thread, with a
// pool of spare items that the consumer hands back for the producer to fill again, so a long run
// allocates nothing. Either side may end it: the producer closes it (the consumer gets what is
// queued, then the end), the consumer fails it (the producer gets the error), and the owner
// cancels it to stop both at once. Reopen() makes it usable again once no thread waits on it.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity(std::max<size_t>(1, capacity)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits for room; false once cancelled. With room, *spare receives a spare item if there is one.
    bool WaitForSpace(T* spare) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return cancelled || items.size() < capacity; });
        if (cancelled) return false;
        if (spare && !spares.empty()) {
            *spare = std::move(spares.back());
            spares.pop_back();
        }
        return true;
    }

    // Waits for room and queues the item. False once cancelled (with the failure, if there was
    // one); the item is then left with the caller.
    bool Push(T&& item, std::string* why) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return cancelled || items.size() < capacity; });
        if (cancelled) {
            if (why && !error.empty()) *why = error;
            return false;
        }
        items.push_back(std::move(item));
        lock.unlock();
        changed.notify_all();
        return true;
    }

    // Waits for an item and moves it into *out. False when closed and empty (with the reason it was
    // closed, if any) or once cancelled, even with items left.
    bool Pop(T* out, std::string* why) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!WaitForItem(lock, why)) return false;
        *out = std::move(items.front());
        items.pop_front();
        lock.unlock();
        changed.notify_all();
        return true;
    }

    // As Pop(), but what *inout held becomes a spare in the same step.
    bool PopRecycling(T* inout, std::string* why) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!WaitForItem(lock, why)) return false;
        std::swap(*inout, items.front());
        spares.push_back(std::move(items.front()));
        items.pop_front();
        lock.unlock();
        changed.notify_all();
        return true;
    }

    // A spare item, or a new one when there is none.
    T TakeSpare() {
        std::lock_guard<std::mutex> lock(mutex);
        if (spares.empty()) return T();
        T item = std::move(spares.back());
        spares.pop_back();
        return item;
    }

    void GiveBack(T&& item) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            spares.push_back(std::move(item));
        }
        changed.notify_all();
    }

    // The producer puts no more; `why` (if not empty) tells the consumer why.
    void Close(std::string why = std::string()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            if (!why.empty()) error = std::move(why);
        }
        changed.notify_all();
    }

    // The consumer cannot go on: what is queued is dropped and the producer gets `why`.
    void Fail(std::string why) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
            failed = true;
            error = std::move(why);
            items.clear();
        }
        changed.notify_all();
    }

    // Both sides stop waiting now; what is queued stays until Discard() or Recycle().
    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
    }

    bool Failed(std::string* why) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed && why) *why = error;
        return failed;
    }

    void Discard() {
        std::lock_guard<std::mutex> lock(mutex);
        items.clear();
    }

    // What is queued becomes spare.
    void Recycle() {
        std::lock_guard<std::mutex> lock(mutex);
        while (!items.empty()) {
            spares.push_back(std::move(items.front()));
            items.pop_front();
        }
    }

    // Clears the end, the cancel and any failure; items and spares stay.
    void Reopen() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = cancelled = failed = false;
        error.clear();
    }

private:
    bool WaitForItem(std::unique_lock<std::mutex>& lock, std::string* why) {
        changed.wait(lock, [&] { return cancelled || closed || !items.empty(); });
        if (cancelled || items.empty()) {
            if (why && !error.empty()) *why = error;
            return false;
        }
        return true;
    }

    const size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::vector<T> spares;
    bool closed = false;
    bool cancelled = false;
    bool failed = false;
    std::string error;  // why it was closed or failed
};
