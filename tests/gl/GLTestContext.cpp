/*
 * Creates one EGL context per process on first demand and makes it current for each caller.
 */
#include "GLTestContext.h"

#include <cstdlib>
#include <memory>

#include "hostkit/EglContext.h"

namespace fxtest {

bool ContextRequired() {
    const char* ci = std::getenv("CI");
    // Only the exact text true counts: CI=1 gives false.
    return ci && std::string(ci) == "true";
}

bool ContextAvailable(std::string* why) {
    static std::unique_ptr<EglContext> context;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed Create is not repeated and later callers get the
        // kept reason.
        tried = true;
        auto candidate = std::make_unique<EglContext>();
        if (candidate->Create(&failure)) {
            context = std::move(candidate);
            KeepGLDriversMapped();
        }
    }
    if (!context) {
        *why = failure;
        return false;
    }
    return context->MakeCurrent(why);
}

}  // namespace fxtest
