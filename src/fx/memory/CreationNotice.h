// The memory stages make their targets on first need and again when a size changes; one that cannot
// be made skips its stage for the frame and is tried again on the next. The failure is logged once,
// not every frame, until a creation succeeds again or the stage is released.
#pragma once

#include <string>

#include "fx/memory/MemoryRules.h"
#include "gl/Log.h"

namespace fx {

class CreationNotice {
public:
    // what: the message before the size, as "Pre-pass: cannot create a target of".
    explicit CreationNotice(const char* what) : what(what) {}

    // The outcome of one creation at this size, handed back.
    bool Note(bool created, TargetSize size) {
        if (created) {
            logged = false;
        } else if (!logged) {
            fxgl::LogMessage(std::string(what) + " " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + "; skipped");
            logged = true;
        }
        return created;
    }
    void Reset() { logged = false; }

private:
    const char* what;
    bool logged = false;
};

}  // namespace fx
