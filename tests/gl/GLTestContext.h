// The one headless GL context a test process uses, and the rule for a machine without one: the
// test is skipped, or fails under CI=true. Needs no plugin, so every GL test binary can use it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fxtest {

// Makes the process's context current; false (with a reason) when this machine has none.
bool ContextAvailable(std::string* why);

// Whether CI=true is set: there a missing context is a failure, since CI exists to run these tests.
bool ContextRequired();

// A GL test that finds no context is reported as skipped (failed under CI=true), never as passed.
#define FX_REQUIRE_GL()                                                                      \
    do {                                                                                     \
        std::string fxNoGlReason;                                                            \
        if (!::fxtest::ContextAvailable(&fxNoGlReason)) {                                    \
            if (::fxtest::ContextRequired()) {                                               \
                GTEST_FAIL() << "no OpenGL context under CI=true: " << fxNoGlReason;         \
            }                                                                                \
            GTEST_SKIP() << "no OpenGL context: " << fxNoGlReason;                           \
        }                                                                                    \
    } while (0)

}  // namespace fxtest
