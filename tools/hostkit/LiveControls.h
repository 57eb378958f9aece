#pragma once

#include "hostkit/ParamTable.h"

#include <string>
#include <vector>

// The keyboard side of the live preview, free of any window so it can be tested as plain code:
// which key does what, and how a parameter steps.

enum class LiveKey { Other, Tab, Left, Right, Space, R, S, P, H, Q, Escape, E };

enum class LiveAction {
    None,
    SelectNext,
    SelectPrevious,
    Increase,
    Decrease,
    IncreaseFine,
    DecreaseFine,
    Restart,
    ResetParam,
    SavePng,
    SavePreset,
    ToggleHud,
    Quit,
    // In a chain of effects: which effect the other keys act on.
    NextEffect,
    PreviousEffect,
};

LiveAction ActionForKey(LiveKey key, bool shift);

// Where a picture of inputWidth x inputHeight goes in a window: the largest rectangle of the
// input's aspect that fits, centred (bars above and below, or at the sides). At least 1x1.
struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};
ViewRect Letterbox(int inputWidth, int inputHeight, int windowWidth, int windowHeight);

// One step of a parameter from value, direction +1 or -1. Options cycle through their labels
// (wrapping), booleans toggle, integers move by whole numbers, ranges move on a grid of 1, 2 or 5
// times a power of ten near a fiftieth of the range (fine: a tenth of that), clamped to the range.
float StepValue(const ParamInfo& param, float value, int direction, bool fine);

// The values the live preview sends, the selected parameter, and the preset file they make.
// Only parameters a key can change (numbers, options, booleans) take part; text and buffers keep
// what the plugin has.
class LiveControls {
public:
    explicit LiveControls(const ParamTable& table);

    // A starting value (--preset, --set); false for a parameter the keys cannot change.
    bool Set(const ParamAssignment& assignment);
    // Applies one key action to the values; true when a value or the selection changed.
    bool Handle(LiveAction action);

    // Positions in the table's parameter list; empty when no parameter can be changed.
    const std::vector<size_t>& Adjustable() const { return adjustable; }
    // Position of the selected parameter in the table's list, or -1 when there is none.
    int Selected() const;
    float Value(size_t position) const { return values[position]; }
    const ParamTable& Table() const { return *table; }

    // Every adjustable value, ready for the renderer (which sends only what changed).
    std::vector<ParamAssignment> Assignments() const;
    // {"values": {NAME: VALUE, ...}}: option labels, booleans, numbers at 6 significant digits;
    // what render --preset reads back to the same values.
    std::string PresetJson() const;
    // "Size 14.5", "Mode Line Screen", for the heads-up display.
    std::string Describe(size_t position) const;

private:
    const ParamTable* table;
    std::vector<float> values;       // one per table entry
    std::vector<size_t> adjustable;  // table positions a key can change
    size_t selection = 0;            // index into adjustable
};
