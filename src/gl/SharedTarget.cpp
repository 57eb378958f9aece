#include "gl/SharedTarget.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "gl/ProcessWide.h"

namespace fxgl {

namespace {

// Freed with the library once empty; an instance torn down later (a host's teardown at process
// exit) still finds its entry.
struct PoolState {
    std::vector<SharedTarget*> entries;
    // Guards the list and the reference counts: instances may live on more than one host thread.
    std::mutex mutex;
};
bool PoolIdle(const PoolState& pool) { return pool.entries.empty(); }
ProcessWide<PoolState> poolState{&PoolIdle};

std::vector<SharedTarget*>& Pool() { return poolState.Get().entries; }
std::mutex& PoolMutex() { return poolState.Get().mutex; }

// Stands for a context whose entries must never be handed out again.
const char kRetired = 0;

void ReleaseLocked(SharedTargetSlot& slot) {
    if (!slot) {
        return;
    }
    SharedTarget* entry = slot;
    slot = nullptr;
    // With two users the count goes from 2 to 1 and the entry stays; the next release brings it to
    // 0 and frees it.
    if (--entry->references >= 1) {
        return;
    }
    auto& pool = Pool();
    pool.erase(std::remove(pool.begin(), pool.end(), entry), pool.end());
    entry->target.Release();
    delete entry;
}

bool Matches(const SharedTarget* entry, GLContextHandle context, int width, int height) {
    return entry->context == context && entry->width == width && entry->height == height &&
           entry->internalFormat == GL_RGBA8 && entry->target.IsValid();
}

}  // namespace

bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height) {
    const GLContextHandle context = CurrentGLContext();
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (slot && Matches(slot, context, width, height)) {
        return true;
    }
    // The old reference goes first, so a failure below leaves the slot empty.
    ReleaseLocked(slot);

    for (SharedTarget* entry : Pool()) {
        if (Matches(entry, context, width, height)) {
            ++entry->references;
            slot = entry;
            return true;
        }
    }

    auto* entry = new SharedTarget();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    // Sizes are checked before the cast, which would turn -1 into 4294967295.
    if (width <= 0 || height <= 0 ||
        !entry->target.Create(static_cast<unsigned>(width), static_cast<unsigned>(height), GL_RGBA8)) {
        delete entry;
        return false;
    }
    // Only a created target enters the list; its count already starts at 1 for this slot.
    Pool().push_back(entry);
    slot = entry;
    return true;
}

void ReleaseSharedTarget(SharedTargetSlot& slot) {
    std::lock_guard<std::mutex> lock(PoolMutex());
    ReleaseLocked(slot);
}

void RetireSharedTargets(GLContextHandle context) {
    std::lock_guard<std::mutex> lock(PoolMutex());
    for (SharedTarget* entry : Pool()) {
        if (entry->context == context) {
            // The entry stays listed and counted until its users release it, but no longer
            // matches, even for a slot that still holds it.
            entry->context = &kRetired;
        }
    }
}

int SharedTargetCount() {
    std::lock_guard<std::mutex> lock(PoolMutex());
    return static_cast<int>(Pool().size());
}

}  // namespace fxgl
