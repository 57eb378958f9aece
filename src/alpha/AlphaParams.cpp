/*
 * Builds the parameter list with its defaults, ranges, groups and display names. A parameter's
 * place in the list comes from the order of the AddParam calls, which has to match the AlphaParam
 * enum line for line. The defaults repeat those in AlphaSettings, so a change to one belongs in
 * the other too.
 */
#include "alpha/AlphaParams.h"

#include <algorithm>
#include <memory>
#include <string>

#include "ffgl/ParamKinds.h"
#include "ffgl/Params.h"

namespace alpha {

namespace {

// Hosts show the display name: the name with spaces for its underscores.
template <class P>
std::shared_ptr<P> Shown(std::shared_ptr<P> param) {
    // Only the copy is changed: Region_X is displayed as "Region X" while the parameter keeps its
    // own name.
    std::string shown = param->GetName();
    std::replace(shown.begin(), shown.end(), '_', ' ');
    param->SetDisplayName(shown);
    return param;
}

// Takes and returns the concrete parameter type, so a call can wrap a Create directly inside
// AddParam.
template <class P>
std::shared_ptr<P> Grouped(std::shared_ptr<P> param, const char* group) {
    param->SetGroup(group);
    return Shown(std::move(param));
}

}  // namespace

void AddAlphaParams(ffglqs::Plugin& plugin) {
    using ffglqs::ParamBool;
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    // The options stand in the order of the Mode enum: Person 0, Background 1, Key 2. View, Model
    // and Key_Color follow their enums the same way.
    plugin.AddParam(ParamOption::Create("Mode", {"Person", "Background", "Key"}, 0));
    plugin.AddParam(ParamOption::Create("View", {"Cut-out", "Matte", "Overlay"}, 0));
    plugin.AddParam(Grouped(ParamOption::Create("Model", {"Auto", "Square", "Landscape"}, 0), "Person"));
    plugin.AddParam(Grouped(ParamRange::Create("Region_X", 0.5f, {0.0f, 1.0f}), "Person"));
    plugin.AddParam(Grouped(ParamRange::Create("Region_Y", 0.5f, {0.0f, 1.0f}), "Person"));
    plugin.AddParam(Grouped(ParamRange::Create("Region_Size", 1.0f, {0.1f, 1.0f}), "Person"));
    plugin.AddParam(Grouped(ParamRange::Create("Follow", 0.0f, {0.0f, 1.0f}), "Person"));
    plugin.AddParam(Grouped(ParamBool::CreateEvent("Learn"), "Background"));
    plugin.AddParam(Grouped(ParamRange::Create("Learn_Time", 2.0f, {0.1f, 10.0f}), "Background"));
    plugin.AddParam(Grouped(ParamRange::Create("Adapt", 0.5f, {0.0f, 1.0f}), "Background"));
    plugin.AddParam(Grouped(ParamRange::Create("Light_Comp", 1.0f, {0.0f, 1.0f}), "Background"));
    plugin.AddParam(Grouped(ParamRange::Create("Shadow", 0.5f, {0.0f, 1.0f}), "Background"));
    plugin.AddParam(Grouped(ParamOption::Create("Key_Color", {"Green", "Blue", "Custom"}, 0), "Key"));
    // KeyTurn reads this hue only when Key_Color is Custom. The default of a third is green, so
    // switching from Green to Custom changes nothing until the hue is moved.
    plugin.AddParam(Grouped(ParamRange::Create("Key_Hue", 1.0f / 3.0f, {0.0f, 1.0f}), "Key"));
    plugin.AddParam(Grouped(ParamRange::Create("Similarity", 0.4f, {0.0f, 1.0f}), "Key"));
    plugin.AddParam(Grouped(ParamRange::Create("Key_Softness", 0.3f, {0.0f, 1.0f}), "Key"));
    plugin.AddParam(Grouped(ParamRange::Create("Despill", 0.7f, {0.0f, 1.0f}), "Key"));
    plugin.AddParam(Grouped(ParamRange::Create("Refine", 1.0f, {0.0f, 1.0f}), "Matte"));
    plugin.AddParam(Grouped(ParamRange::Create("Smooth", 0.5f, {0.0f, 1.0f}), "Matte"));
    // The one range with a negative side; zero, its middle, is the default.
    plugin.AddParam(Grouped(ParamRange::Create("Grow", 0.0f, {-1.0f, 1.0f}), "Matte"));
    plugin.AddParam(Grouped(ParamRange::Create("Feather", 0.0f, {0.0f, 1.0f}), "Matte"));
    plugin.AddParam(Grouped(ParamRange::Create("Threshold", 0.5f, {0.0f, 1.0f}), "Matte"));
    plugin.AddParam(Grouped(ParamRange::Create("Softness", 1.0f, {0.0f, 1.0f}), "Matte"));
    plugin.AddParam(Grouped(ParamBool::Create("Invert", false), "Matte"));
}

}  // namespace alpha
