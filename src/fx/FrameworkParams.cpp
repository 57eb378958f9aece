/*
 * Keeps one table of parameter rows and uses it three times: to create an effect's host
 * parameters, to find them again by name, and to copy their values into FrameSettings each frame.
 * ResolveFrameworkParams runs after AddFrameworkParams and needs the same ownMotion and with3D,
 * because both ask FrameworkAdds which rows apply. Its result matches the rows index for index,
 * which ReadFrameworkParams relies on. The overloads that take rows do the same work for a list
 * other than the table.
 */
#include "fx/FrameworkParams.h"

#include <iterator>

#include "debris/DebrisPresets.h"
#include "ffgl/Plugin.h"

namespace fx {

namespace {

// None is label 0 and Auto label 1, so entry n of kDebrisMaterialNames becomes label n + 2.
// Reordering that array shifts what a Material index selects.
std::vector<std::string> MaterialLabels() {
    std::vector<std::string> labels = {"None", "Auto"};
    labels.insert(labels.end(), std::begin(debris::kDebrisMaterialNames), std::end(debris::kDebrisMaterialNames));
    return labels;
}

// Preset 2 starts on the whole frame, any other on the person.
unsigned ScopeDefault(int maskPreset) { return maskPreset == 2 ? 0u : 1u; }
// Preset 1 keys the person by brightness, any other takes the host's alpha.
unsigned MaskSourceDefault(int maskPreset) { return maskPreset == 1 ? 1u : 0u; }

}  // namespace

const std::vector<FrameworkParam>& FrameworkParams() {
    using P = ParamPresence;
    // Built on the first call and shared by every effect after it. Options leave min and max at 0,
    // since only sliders pass a range on.
    static const std::vector<FrameworkParam> table = {
        {"Motion_Mode", P::kWithMotion, true, 0.0f, 0.0f, 0.0f, {"No Motion", "Motion"}, &FrameSettings::motionMode},
        {"Motion", P::kWithMotion, false, 1.0f, 0.0f, 1.0f, {}, &FrameSettings::motion},
        {"Motion_Sens", P::kWithMotion, false, 0.6f, 0.0f, 1.0f, {}, &FrameSettings::motionSens},
        // Below 1 so that trails always fade.
        {"Motion_Decay", P::kWithMotion, false, 0.92f, 0.0f, 0.99f, {}, &FrameSettings::motionDecay},
        {"Studio_3D", P::kWith3D, false, 0.0f, 0.0f, 1.0f, {}, &FrameSettings::studio},
        {"Debris", P::kAlways, false, 0.35f, 0.0f, 1.0f, {}, &FrameSettings::debris},
        {"Collide", P::kAlways, false, 1.0f, 0.0f, 1.0f, {}, &FrameSettings::collide},
        {"Ground", P::kAlways, false, 1.0f, 0.0f, 1.0f, {}, &FrameSettings::ground},
        {"Material", P::kAlways, true, 0.0f, 0.0f, 0.0f, MaterialLabels(), &FrameSettings::material},
        {"Edge_Smooth", P::kAlways, false, 0.8f, 0.0f, 1.0f, {}, &FrameSettings::edgeSmooth},
        {"Inertia", P::kAlways, false, 1.0f, 0.0f, 2.0f, {}, &FrameSettings::inertia},
        {"Scope", P::kAlways, true, 1.0f, 0.0f, 0.0f, {"Full Frame", "Person"}, &FrameSettings::scope, ScopeDefault},
        {"Mask_Source", P::kAlways, true, 0.0f, 0.0f, 0.0f, {"Alpha (QorAlpha)", "Luma Key"},
         &FrameSettings::maskSource, MaskSourceDefault},
        {"Luma_Key", P::kAlways, false, 0.12f, 0.0f, 1.0f, {}, &FrameSettings::lumaKey},
        {"Render_Scale", P::kAlways, true, 0.0f, 0.0f, 0.0f, {"Auto", "Full", "75%", "50%"},
         &FrameSettings::renderScaleOption},
    };
    return table;
}

// An effect with its own motion loses all four Motion rows together, not just the sensitivity.
bool FrameworkAdds(const FrameworkParam& row, bool ownMotion, bool with3D) {
    switch (row.presence) {
        case ParamPresence::kWithMotion:
            return !ownMotion;
        case ParamPresence::kWith3D:
            return with3D;
        case ParamPresence::kAlways:
            break;
    }
    return true;
}

void AddFrameworkParams(ffglqs::Plugin& effect, bool ownMotion, bool with3D, int maskPreset) {
    AddFrameworkParams(effect, FrameworkParams(), ownMotion, with3D, maskPreset);
}

void AddFrameworkParams(ffglqs::Plugin& effect, const std::vector<FrameworkParam>& rows, bool ownMotion, bool with3D,
                        int maskPreset) {
    for (const FrameworkParam& row : rows) {
        if (!FrameworkAdds(row, ownMotion, with3D)) {
            continue;
        }
        if (row.option) {
            // A preset function wins over defaultValue: with maskPreset 2, Scope starts at index 0
            // (Full Frame) although its row says 1. The row's own value still serves FrameValueOf
            // when there is no parameter.
            const unsigned index =
                row.presetDefault ? row.presetDefault(maskPreset) : static_cast<unsigned>(row.defaultValue);
            effect.AddParam(ffglqs::ParamOption::Create(row.name, row.labels, index));
        } else {
            effect.AddParam(ffglqs::ParamRange::Create(row.name, row.defaultValue, {row.min, row.max}));
        }
    }
}

ResolvedParams ResolveFrameworkParams(const ffglqs::Plugin& effect, bool ownMotion, bool with3D) {
    return ResolveFrameworkParams(effect, FrameworkParams(), ownMotion, with3D);
}

ResolvedParams ResolveFrameworkParams(const ffglqs::Plugin& effect, const std::vector<FrameworkParam>& rows,
                                      bool ownMotion, bool with3D) {
    ResolvedParams resolved;
    for (const FrameworkParam& row : rows) {
        const ffglqs::Param* found = nullptr;
        unsigned named = 0;
        for (unsigned i = 0; i < effect.GetNumParams(); ++i) {
            const auto param = effect.GetParamAt(i);
            if (param->GetName() == row.name) {
                // Keeps the first match but goes on counting, so a duplicate name shows up as
                // named == 2.
                found = found ? found : param.get();
                ++named;
            }
        }
        const bool added = FrameworkAdds(row, ownMotion, with3D);
        // Only the first error is kept, and the loop carries on so that params still gets an entry
        // for every row.
        if (resolved.error.empty() && added && named != 1) {
            resolved.error = named == 0 ? std::string("The framework's parameter \"") + row.name +
                                              "\" was not found after composition."
                                        : std::string("The effect has a parameter \"") + row.name +
                                              "\" of its own, which the framework adds too; rename the effect's.";
        }
        // Pushed even when null; skipping a missing row would shift every later parameter onto the
        // wrong row.
        resolved.params.push_back(found);
    }
    return resolved;
}

float FrameValueOf(const FrameworkParam& row, const ffglqs::Param* param) {
    return param ? param->FrameValue() : row.defaultValue;
}

// Entries past the table's end are ignored, and a list that is too short gives the remaining rows
// their defaults. Each table row needs a member, as it is written through without a null check.
void ReadFrameworkParams(const std::vector<const ffglqs::Param*>& resolved, FrameSettings& settings) {
    const std::vector<FrameworkParam>& table = FrameworkParams();
    for (size_t i = 0; i < table.size(); ++i) {
        settings.*table[i].member = FrameValueOf(table[i], i < resolved.size() ? resolved[i] : nullptr);
    }
}

}  // namespace fx
