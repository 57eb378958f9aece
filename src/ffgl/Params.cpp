/*
 * Turns host requests into values a parameter may hold, and stored values into display text. Clamp
 * only computes a result; the caller stores it with SetValue.
 */
#include "ffgl/Params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffglqs {

std::string Param::GetDisplayName() const {
    std::lock_guard<std::mutex> lock(displayNameLock);
    return displayName;
}

void Param::SetDisplayName(std::string text) {
    std::lock_guard<std::mutex> lock(displayNameLock);
    displayName = std::move(text);
}

std::string Param::GetDisplayText() const {
    char text[32];
    // Three significant digits: 0.12345 shows as 0.123.
    std::snprintf(text, sizeof(text), "%.3g", static_cast<double>(GetValue()));
    return text;
}

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, ffgl::RangeStruct range) {
    return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, std::vector<std::string> labels,
                                                 unsigned defaultIndex) {
    return std::make_shared<ParamOption>(std::move(name), std::move(labels), defaultIndex);
}

float ParamRange::Clamp(float requested) const {
    // std::clamp needs ordered bounds, so a range given as 1 to 0 is treated as 0 to 1.
    const float lo = std::min(range.min, range.max);
    const float hi = std::max(range.min, range.max);
    return std::clamp(requested, lo, hi);
}

float ParamOption::Clamp(float requested) const {
    if (labels.empty()) {
        return 0.0f;
    }
    // Nearest label index, as the shaders read options; the clamp comes first so huge values
    // never reach the rounding.
    const float last = static_cast<float>(labels.size() - 1);
    // With three labels, 1.5 becomes 2, 1.4 becomes 1, and 7 is first cut to 2.
    return std::floor(std::clamp(requested, 0.0f, last) + 0.5f);
}

ffgl::RangeStruct ParamOption::GetRange() const {
    return {0.0f, labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1)};
}

// The pointer stays valid while the parameter lives, because labels don't change after
// construction.
const char* ParamOption::GetElementName(unsigned index) const {
    return index < labels.size() ? labels[index].c_str() : nullptr;
}

std::string ParamOption::GetDisplayText() const {
    const float v = GetValue();
    // SetValue doesn't clamp, so the value is tested before the cast, which is undefined for NaN
    // or negatives. Without a matching label the number is shown.
    if (std::isfinite(v) && v >= 0.0f) {
        const auto index = static_cast<size_t>(std::floor(v + 0.5f));
        if (index < labels.size()) {
            return labels[index];
        }
    }
    return Param::GetDisplayText();
}

}  // namespace ffglqs
