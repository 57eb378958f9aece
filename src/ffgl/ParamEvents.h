// Changes a plugin makes to its own parameters (display name, visibility, value, elements), kept
// until the host asks for them with code 46. Raised on the render thread, taken on whichever
// thread the host polls from, hence the lock.
#pragma once

#include <map>
#include <mutex>

#include "ffgl/FFGLAbi.h"

namespace ffglqs {

class ParamEventQueue {
public:
    // Flags for one parameter are OR-ed together: the host gets one entry per parameter.
    void Raise(unsigned index, ffgl::FFUInt64 flags);
    // With request.events null: the pending count. Otherwise up to numEvents entries, which are
    // then cleared; numEvents becomes the number written.
    void Take(ffgl::GetParamEventsStruct& request);
    bool Empty() const;

private:
    mutable std::mutex lock;
    std::map<unsigned, ffgl::FFUInt64> pending;
};

}  // namespace ffglqs
