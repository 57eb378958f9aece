// The display names TestRenamer gives its parameter in turn; the thread test checks every name it
// reads is one of them, whole.
#pragma once

namespace fxtest {

inline constexpr const char* kRenamerNames[] = {
    "Amount",
    "Amount, renamed to a text far longer than any inline string buffer",
    "Amt",
    "Amount of the effect over the input picture, as this frame names it",
};
inline constexpr unsigned kRenamerNameCount = sizeof(kRenamerNames) / sizeof(kRenamerNames[0]);

}  // namespace fxtest
