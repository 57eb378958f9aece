/*
 * Turns key presses into changes of a plugin's parameters and keeps the host-side values for a
 * live preview. A key becomes an action in ActionForKey, Handle applies it to the selected
 * parameter through StepValue, and Assignments, PresetJson and Describe read the resulting values.
 * Values are stored by position in the parameter table, while the list of adjustable positions
 * decides what can be selected, sent or saved. Letterbox stands apart and only works out where the
 * picture sits in the window.
 */
#include "hostkit/LiveControls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace ffgl;

namespace {

// Buffers and texts have no single number to step, so they are never selected, assigned or written
// to a preset.
bool IsAdjustable(const ParamInfo& p) {
    return !p.IsBuffer() && !p.IsText();
}

// The smallest of 1, 2, 5 times a power of ten that is at least x.
double NiceStep(double x) {
    // A zero, negative, NaN or infinite range has no usable logarithm; 1 keeps the division in
    // StepValue valid.
    if (!(x > 0.0) || !std::isfinite(x)) return 1.0;
    const double decade = std::pow(10.0, std::floor(std::log10(x)));
    // The tolerance keeps an x that is a round step up to rounding error from jumping to the next
    // one: 0.02 stays 0.02, while 0.03 gives 0.05.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= x * (1.0 - 1e-9)) return m * decade;
    return 10.0 * decade;
}

// On a tie the earlier option wins. An empty list also gives 0, which is then no valid index.
size_t NearestOption(const ParamInfo& p, float value) {
    size_t best = 0;
    float bestDistance = INFINITY;
    for (size_t i = 0; i < p.elementValues.size(); ++i) {
        const float d = std::fabs(p.elementValues[i] - value);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Six significant digits: keeps the file readable and still reads back as the same float.
double Rounded(float value) {
    // 0.1f widened to double is about 0.10000000149, and JSON would print those digits; the trip
    // through text gives 0.1.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6g", static_cast<double>(value));
    return std::strtod(buf, nullptr);
}

}  // namespace

LiveAction ActionForKey(LiveKey key, bool shift) {
    switch (key) {
    case LiveKey::Tab: return shift ? LiveAction::SelectPrevious : LiveAction::SelectNext;
    case LiveKey::Right: return shift ? LiveAction::IncreaseFine : LiveAction::Increase;
    case LiveKey::Left: return shift ? LiveAction::DecreaseFine : LiveAction::Decrease;
    case LiveKey::Space: return LiveAction::Restart;
    case LiveKey::R: return LiveAction::ResetParam;
    case LiveKey::S: return LiveAction::SavePng;
    case LiveKey::P: return LiveAction::SavePreset;
    case LiveKey::H: return LiveAction::ToggleHud;
    case LiveKey::E: return shift ? LiveAction::PreviousEffect : LiveAction::NextEffect;
    case LiveKey::Q:
    case LiveKey::Escape: return LiveAction::Quit;
    case LiveKey::Other: break;
    }
    return LiveAction::None;
}

// Example: a 1600x900 picture in an 800x800 window compares 720000 with 1280000, so the width
// limits; the result is 800x450 at y 175.
ViewRect Letterbox(int inputWidth, int inputHeight, int windowWidth, int windowHeight) {
    ViewRect r;
    if (inputWidth < 1 || inputHeight < 1 || windowWidth < 1 || windowHeight < 1) return {0, 0, 1, 1};
    // Integer cross-multiplication picks the limiting side without rounding trouble.
    const long long wide = static_cast<long long>(windowWidth) * inputHeight;
    const long long tall = static_cast<long long>(windowHeight) * inputWidth;
    if (wide >= tall) {  // the window is wider than the picture: bars at the sides
        r.height = windowHeight;
        r.width = static_cast<int>(std::llround(static_cast<double>(windowHeight) * inputWidth / inputHeight));
    } else {
        r.width = windowWidth;
        r.height = static_cast<int>(std::llround(static_cast<double>(windowWidth) * inputHeight / inputWidth));
    }
    // A very thin picture can round to 0, as 4000x1 does in a 100x100 window; at least one pixel
    // is kept.
    r.width = std::clamp(r.width, 1, windowWidth);
    r.height = std::clamp(r.height, 1, windowHeight);
    r.x = (windowWidth - r.width) / 2;
    r.y = (windowHeight - r.height) / 2;
    return r;
}

// Options wrap around at both ends, booleans toggle whatever the direction, and numbers stop at
// their limits.
float StepValue(const ParamInfo& p, float value, int direction, bool fine) {
    const int dir = direction < 0 ? -1 : 1;
    if (p.IsOption()) {
        const size_t n = p.elementValues.size();
        if (n == 0) return value;
        const size_t current = NearestOption(p, value);
        // Adding n - 1 instead of subtracting 1 keeps the unsigned index from wrapping below zero.
        return p.elementValues[dir > 0 ? (current + 1) % n : (current + n - 1) % n];
    }
    if (p.IsBoolean()) return value > 0.5f ? 0.0f : 1.0f;

    const double lo = std::min(p.min, p.max);
    const double hi = std::max(p.min, p.max);
    // About fifty steps cross the range: 0..1 moves by 0.02, 0..255 by 10 (5.1 rounded up).
    double step = NiceStep((hi - lo) / 50.0);
    if (p.type == FF_TYPE_INTEGER) {
        // A small integer range such as 0..10 gives 0.2, which would round to a step of 0 and
        // divide by zero below.
        step = fine ? 1.0 : std::max(1.0, std::round(step));
    } else if (fine) {
        step /= 10.0;
    }
    // Snapping to the grid keeps repeated steps on round numbers.
    double next = std::round((static_cast<double>(value) + dir * step) / step) * step;
    // The grid starts at 0, not at the minimum, so a limit may lie off it: with step 10, 250 goes
    // up to 255 and back down to 250.
    next = std::clamp(next, lo, hi);
    return static_cast<float>(next);
}

// Only the table's address is kept, so the table must outlive this object and keep its parameters
// in place.
LiveControls::LiveControls(const ParamTable& t) : table(&t) {
    const auto& params = t.Params();
    values.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        values[i] = params[i].defaultValue;
        if (IsAdjustable(params[i])) adjustable.push_back(i);
    }
}

// Matches by the plugin's parameter index, not by table position, and stores the value without
// clamping it. Texts, buffers and unknown indices are refused.
bool LiveControls::Set(const ParamAssignment& a) {
    if (a.isText) return false;
    const auto& params = table->Params();
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].index != a.index) continue;
        if (!IsAdjustable(params[i])) return false;
        values[i] = a.value;
        return true;
    }
    return false;
}

int LiveControls::Selected() const {
    return adjustable.empty() ? -1 : static_cast<int>(adjustable[selection]);
}

// Returns whether the selection or the value really changed, so a step against a limit or a reset
// at the default gives false.
bool LiveControls::Handle(LiveAction action) {
    if (adjustable.empty()) return false;
    const size_t n = adjustable.size();
    const size_t position = adjustable[selection];
    const ParamInfo& p = table->Params()[position];
    float& value = values[position];
    const float before = value;
    switch (action) {
    case LiveAction::SelectNext:
        selection = (selection + 1) % n;
        return n > 1;
    case LiveAction::SelectPrevious:
        selection = (selection + n - 1) % n;
        return n > 1;
    case LiveAction::Increase: value = StepValue(p, value, +1, false); break;
    case LiveAction::Decrease: value = StepValue(p, value, -1, false); break;
    case LiveAction::IncreaseFine: value = StepValue(p, value, +1, true); break;
    case LiveAction::DecreaseFine: value = StepValue(p, value, -1, true); break;
    case LiveAction::ResetParam: value = p.defaultValue; break;
    // Restart, saving, quitting and the like are not handled here; the caller must act on them
    // itself.
    default: return false;
    }
    return value != before;
}

std::vector<ParamAssignment> LiveControls::Assignments() const {
    std::vector<ParamAssignment> out;
    for (size_t position : adjustable) {
        ParamAssignment a;
        a.index = table->Params()[position].index;
        a.value = values[position];
        out.push_back(a);
    }
    return out;
}

std::string LiveControls::PresetJson() const {
    nlohmann::ordered_json fixed = nlohmann::ordered_json::object();
    for (size_t position : adjustable) {
        const ParamInfo& p = table->Params()[position];
        const float v = values[position];
        // The option's position is used to index the labels, so they are written only when they
        // pair one to one with the values; otherwise the number is saved.
        if (p.IsOption() && !p.labels.empty() && p.labels.size() == p.elementValues.size())
            fixed[p.name] = p.labels[NearestOption(p, v)];
        else if (p.IsBoolean())
            fixed[p.name] = v > 0.5f;
        else if (p.type == FF_TYPE_INTEGER)
            fixed[p.name] = static_cast<long long>(std::llround(v));
        else
            fixed[p.name] = Rounded(v);
    }
    nlohmann::ordered_json doc;
    doc["values"] = fixed;
    return doc.dump(2) + "\n";
}

// position is a place in the table, as Selected() returns it; its -1 for no selection must not be
// passed on.
std::string LiveControls::Describe(size_t position) const {
    const ParamInfo& p = table->Params()[position];
    const float v = values[position];
    if (p.IsOption() && !p.labels.empty()) return p.displayName + "  " + p.labels[NearestOption(p, v)];
    if (p.IsBoolean()) return p.displayName + "  " + (v > 0.5f ? "on" : "off");
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6g", static_cast<double>(v));
    return p.displayName + "  " + buf;
}
