#include "ffgl/Log.h"

#include <atomic>

namespace ffglex {

namespace {
std::atomic<ffgl::LogCallbackFunc> hostLogCallback{nullptr};
}

void StoreHostLogCallback(ffgl::LogCallbackFunc callback) { hostLogCallback.store(callback); }

ffgl::LogCallbackFunc HostLogCallback() { return hostLogCallback.load(); }

}  // namespace ffglex
