#pragma once

#include "ffgl/FFGLAbi.h"

#include <string>
#include <string_view>
#include <vector>

class PluginLibrary;

// A number as people write it: optional sign, decimal digits with an optional point, an optional
// exponent. Hexadecimal, "inf" and "nan" are not numbers here.
bool IsDecimalNumber(std::string_view text);

// One parameter as the host sees it.
struct ParamInfo {
    ffgl::FFUInt32 index = 0;
    std::string name;
    std::string displayName;  // what the host shows; the name when the plugin offers none
    ffgl::FFUInt32 type = ffgl::FF_TYPE_STANDARD;
    float defaultValue = 0.0f;
    std::string defaultText;  // text and file parameters only
    float min = 0.0f;         // numeric parameters: the range from code 41, else 0..1
    float max = 1.0f;
    std::vector<std::string> labels;      // option parameters: element names in order
    std::vector<float> elementValues;     // option parameters: the value each label sends
    std::string group;
    bool visible = true;                  // code 45; plugins may change it while running
    std::vector<ffgl::FFUInt32> separators;  // option elements a separator is drawn before
    ffgl::FFUInt32 usage = ffgl::FF_USAGE_STANDARD;  // buffer parameters: what the elements hold
    ffgl::FFUInt32 elementCount = 0;      // buffer parameters: how many floats
    float value = 0.0f;                   // the instance's value as last read (code 9); the default until then

    bool IsOption() const { return type == ffgl::FF_TYPE_OPTION; }
    bool IsText() const { return type == ffgl::FF_TYPE_TEXT || type == ffgl::FF_TYPE_FILE; }
    bool IsBoolean() const { return type == ffgl::FF_TYPE_BOOLEAN || type == ffgl::FF_TYPE_EVENT; }
    bool IsEvent() const { return type == ffgl::FF_TYPE_EVENT; }
    bool IsBuffer() const { return type == ffgl::FF_TYPE_BUFFER; }
    // A short word for listings: "range", "option", "bool", "integer", "text", ...
    std::string KindName() const;
    // The kind with its article, for sentences: "an option", "a range".
    std::string KindWithArticle() const;
    // The label of an option value, or the value formatted as a number.
    std::string FormatValue(float value) const;
};

// A value resolved against the table, ready for code 8.
struct ParamAssignment {
    ffgl::FFUInt32 index = 0;
    float value = 0.0f;
    std::string text;
    bool isText = false;
    // Buffer parameters: the elements to write (code 37), from a raw float file.
    std::vector<float> elements;
    bool isBuffer = false;
};

// What changed when a parameter event was applied.
struct ParamChange {
    bool displayName = false;
    bool visibility = false;
    bool value = false;
    bool elements = false;
    bool Any() const { return displayName || visibility || value || elements; }
};

// The plugin's parameter table, and the parsing of user values against it.
// Parsing needs no plugin: a table can be built by hand, which is how the tests use it.
class ParamTable {
public:
    ParamTable() = default;
    explicit ParamTable(std::vector<ParamInfo> params);

    // Reads the table through plugMain. Display names need an instance (code 51); with a null
    // instance, or when the plugin answers nothing, the name stands in.
    static bool Read(const PluginLibrary& library, ffgl::FFInstanceID instance, ParamTable* out,
                     std::string* error);
    // Refreshes display names (code 51) once an instance exists.
    void ReadDisplayNames(const PluginLibrary& library, ffgl::FFInstanceID instance);
    // Re-reads what a parameter event names: visibility (45), display name (51), value (9),
    // option elements (31, 35, 36). Unknown indices and flags change nothing.
    ParamChange ApplyEvent(const PluginLibrary& library, ffgl::FFInstanceID instance, ffgl::FFUInt32 index,
                           ffgl::FFUInt64 flags);

    const std::vector<ParamInfo>& Params() const { return params; }
    const ParamInfo* At(ffgl::FFUInt32 index) const { return index < params.size() ? &params[index] : nullptr; }
    size_t Size() const { return params.size(); }
    bool Empty() const { return params.empty(); }

    // Exact name first, then exact display name, then a unique case-insensitive match of either.
    const ParamInfo* Find(std::string_view nameOrDisplayName) const;

    // "NAME=VALUE": a range value inside its range, an option by label or index, a boolean as
    // on/off/true/false/1/0, text as is, a buffer as the path of a file of raw 32-bit floats
    // (this machine's byte order) holding at most as many values as the buffer has elements.
    bool ParseAssignment(std::string_view assignment, ParamAssignment* out, std::string* error) const;
    bool ParseValue(const ParamInfo& param, std::string_view value, ParamAssignment* out, std::string* error) const;

    // "Mode, Size, Volume_3D ("Volume 3D"), ..." for error messages.
    std::string ListNames() const;

private:
    std::vector<ParamInfo> params;
};
