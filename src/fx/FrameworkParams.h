// The framework's parameters, written once: the rows add them to an effect, resolve them after
// composition and read them each frame. The table here fills FrameSettings; a stage may give rows
// of its own (Stage::Params), which the framework lists after the table's in the order of its
// stages and hands back to that stage each frame.
#pragma once

#include <string>
#include <vector>

#include "fx/FrameSettings.h"

namespace ffglqs {
class Param;
class Plugin;
}  // namespace ffglqs

namespace fx {

// When the framework adds a row's parameter to an effect.
enum class ParamPresence {
    kAlways,
    kWithMotion,  // unless the effect handles motion itself (it has its own Motion_Sens)
    kWith3D,      // with the studio look
};

struct FrameworkParam {
    const char* name;
    ParamPresence presence;
    bool option;         // a drop-down of labels, else a slider
    float defaultValue;  // a slider's value or an option's label index
    float min;           // a slider's range
    float max;
    std::vector<std::string> labels;
    // The member of FrameSettings the row fills; null in a stage's own rows.
    float FrameSettings::*member = nullptr;
    // An option whose default follows ComposeOptions::maskPreset; null for the fixed default.
    unsigned (*presetDefault)(int maskPreset) = nullptr;
};

// Every row, in the order the host lists the parameters after the effect's own.
const std::vector<FrameworkParam>& FrameworkParams();

// Whether the framework adds the row to an effect of this kind.
bool FrameworkAdds(const FrameworkParam& row, bool ownMotion, bool with3D);

// Adds the rows that apply, in the rows' order (the table's by default).
void AddFrameworkParams(ffglqs::Plugin& effect, bool ownMotion, bool with3D, int maskPreset);
void AddFrameworkParams(ffglqs::Plugin& effect, const std::vector<FrameworkParam>& rows, bool ownMotion, bool with3D,
                        int maskPreset);

// The parameters of the rows, by table index: what the framework added must be found under its
// name and be the one added; a row it did not add may still name one of the effect's own (its
// motion sensitivity) or be null. Empty error when every row resolved.
struct ResolvedParams {
    std::vector<const ffglqs::Param*> params;
    std::string error;
};
ResolvedParams ResolveFrameworkParams(const ffglqs::Plugin& effect, bool ownMotion, bool with3D);
ResolvedParams ResolveFrameworkParams(const ffglqs::Plugin& effect, const std::vector<FrameworkParam>& rows,
                                      bool ownMotion, bool with3D);

// A row's value this frame: its parameter's snapshot, or the row's default without one.
float FrameValueOf(const FrameworkParam& row, const ffglqs::Param* param);

// The frame's value of each row into its member, from the parameters' snapshot; a row without a
// parameter gives its default.
void ReadFrameworkParams(const std::vector<const ffglqs::Param*>& resolved, FrameSettings& settings);

}  // namespace fx
