// Process-wide state of the library: made on first use, freed when the library is unloaded, so a
// host that loads and unloads the plugin again and again does not grow. Constant-initialised, so
// it is there before any other static of the library runs.
//
// A host may still call in after the library's statics were destroyed (its own teardown at process
// exit). State that is not idle then (live instances, cached programs) is kept rather than freed
// under them; state that was freed is made anew on the next use and left to the process's end.
#pragma once

#include <atomic>

namespace fxgl {

template <class T>
class ProcessWide {
public:
    // idle, when given, says whether the state may be freed; without it the state always may.
    constexpr explicit ProcessWide(bool (*idle)(const T&) = nullptr) : idleTest(idle) {}
    ~ProcessWide() {
        T* state = object.load(std::memory_order_acquire);
        if (state && (!idleTest || idleTest(*state))) {
            object.store(nullptr, std::memory_order_release);
            delete state;
        }
    }
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;

    T& Get() {
        T* state = object.load(std::memory_order_acquire);
        if (state) {
            return *state;
        }
        // Two first users at once: one state wins, the other is dropped before anyone sees it.
        T* made = new T();
        if (object.compare_exchange_strong(state, made, std::memory_order_acq_rel)) {
            return *made;
        }
        delete made;
        return *state;
    }

private:
    std::atomic<T*> object{nullptr};
    bool (*idleTest)(const T&);
};

}  // namespace fxgl
