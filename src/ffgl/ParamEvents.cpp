/*
 * Merges parameter changes in a map under one lock and hands them out in ascending parameter
 * order.
 */
#include "ffgl/ParamEvents.h"

namespace ffglqs {

void ParamEventQueue::Raise(unsigned index, ffgl::FFUInt64 flags) {
    if (flags == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    // A new index starts at 0, so 0x01 followed by 0x04 is stored as 0x05.
    pending[index] |= flags;
}

void ParamEventQueue::Take(ffgl::GetParamEventsStruct& request) {
    std::lock_guard<std::mutex> guard(lock);
    if (!request.events) {
        request.numEvents = static_cast<ffgl::FFUInt32>(pending.size());
        return;
    }
    ffgl::FFUInt32 written = 0;
    // Entries that don't fit stay queued: with 5 pending and room for 3, 2 remain.
    for (auto it = pending.begin(); it != pending.end() && written < request.numEvents;) {
        request.events[written].ParameterNumber = it->first;
        request.events[written].eventFlags = it->second;
        ++written;
        it = pending.erase(it);
    }
    request.numEvents = written;
}

bool ParamEventQueue::Empty() const {
    std::lock_guard<std::mutex> guard(lock);
    return pending.empty();
}

}  // namespace ffglqs
