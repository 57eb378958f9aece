/*
 * Builds a table of a plugin's parameters by querying a loaded PluginLibrary, then uses that table
 * to turn text such as "Size=0.5" into a checked ParamAssignment. Read fills the table and later
 * ApplyEvent calls refresh single entries in place. Parsing works from the stored entries alone:
 * ParseAssignment splits the text, Find picks the entry, and ParseValue converts the value by the
 * entry's type. Labels, element values, ranges and buffer sizes must therefore be up to date in
 * the table before a value is parsed. Failures come back as false with a message.
 */
#include "hostkit/ParamTable.h"

#include "hostkit/PluginLibrary.h"
#include "hostkit/TextCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace ffgl;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Whole-string decimal number; NaN and infinity are not values a host sends.
bool ParseNumber(std::string_view text, double* out) {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string s(Trim(text));
    // This has to come before strtod, which would also accept hexadecimal, "inf" and "nan".
    if (!IsDecimalNumber(s)) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The end check catches a locale whose decimal point is a comma, where strtod stops at the
    // '.'. The finite check catches overflow: "1e999" is well formed but becomes infinity.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::string FormatNumber(double v) {
    char buf[64];
    // %g keeps six significant digits and drops trailing zeros, so 0.5 prints as "0.5" and 1.0 as
    // "1".
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Lists the types whose range is not asked for; an unknown type counts as numeric, so its range is
// queried and later enforced by ParseValue.
bool IsRangeType(FFUInt32 type) {
    switch (type) {
    case FF_TYPE_OPTION:
    case FF_TYPE_BOOLEAN:
    case FF_TYPE_EVENT:
    case FF_TYPE_BUFFER:
    case FF_TYPE_TEXT:
    case FF_TYPE_FILE:
        return false;
    default:
        return true;
    }
}

// Guards the host against a broken element count.
constexpr FFUInt32 kMaxElements = 1u << 20;

// Replaces both lists in place. An element without a name gets its index as label and one without
// a value gets its index as value, so the two lists stay equally long and position e means the
// same element in both.
void ReadOptionElements(const PluginLibrary& library, FFInstanceID instance, ParamInfo* p) {
    p->labels.clear();
    p->elementValues.clear();
    const FFUInt32 n = library.NumParameterElements(instance, p->index).value_or(0);
    // The cap bounds the number of plugin calls when the reported count is absurd: a count of 5000
    // yields 4096 entries.
    for (FFUInt32 e = 0; e < n && e < 4096; ++e) {
        p->labels.push_back(library.ParameterElementName(instance, p->index, e).value_or(std::to_string(e)));
        p->elementValues.push_back(library.ParameterElementValue(instance, p->index, e).value_or(static_cast<float>(e)));
    }
}

// Raw 32-bit floats in this machine's byte order, as audio tools write them.
bool ReadRawFloats(const std::string& path, size_t maxCount, std::vector<float>* out, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read buffer file '" + path + "'";
        return false;
    }
    std::vector<float> values;
    float chunk[1024];
    size_t bytes = 0;
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        bytes += got;
        // Only whole floats are copied. A 10-byte file adds two floats here, and the two spare
        // bytes show up in the byte count checked below.
        values.insert(values.end(), chunk, chunk + got / sizeof(float));
        // A short read ends the file. Stopping once the limit is passed keeps a huge file from
        // being loaded whole: at most one chunk, 1024 floats, is held beyond maxCount.
        if (got < sizeof(chunk) || values.size() > maxCount) break;
    }
    std::fclose(file);
    if (bytes % sizeof(float) != 0) {
        *error = "buffer file '" + path + "' is " + std::to_string(bytes) + " bytes, not a whole number of 32-bit floats";
        return false;
    }
    if (values.size() > maxCount) {
        *error = "buffer file '" + path + "' holds more than the " + std::to_string(maxCount) + " values the buffer takes";
        return false;
    }
    // One NaN or infinity rejects the whole file, so *out is written only with finite values.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            *error = "buffer file '" + path + "' holds a value that is not a finite number (float " + std::to_string(i) + ")";
            return false;
        }
    }
    *out = std::move(values);
    return true;
}

}  // namespace

bool IsDecimalNumber(std::string_view text) {
    size_t i = 0;
    // Advances i over a run of digits and returns its length, so callers can tell an empty run
    // from a real one.
    auto digits = [&]() {
        const size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "-" fail
    // here.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
        if (digits() == 0) return false;
    }
    // Anything left over, such as the "px" of "12px", makes the text no number.
    return i == text.size();
}

std::string ParamInfo::KindWithArticle() const {
    const std::string kind = KindName();
    // Going by the first letter is enough for the words KindName returns: "an integer", "a hue",
    // "a type 200".
    const bool vowel = !kind.empty() && std::string("aeiou").find(kind[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + kind;
}

std::string ParamInfo::KindName() const {
    switch (type) {
    case FF_TYPE_BOOLEAN: return "bool";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_RED: return "red";
    case FF_TYPE_GREEN: return "green";
    case FF_TYPE_BLUE: return "blue";
    case FF_TYPE_XPOS: return "xpos";
    case FF_TYPE_YPOS: return "ypos";
    case FF_TYPE_STANDARD: return "range";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_BUFFER: return "buffer";
    case FF_TYPE_INTEGER: return "integer";
    case FF_TYPE_FILE: return "file";
    case FF_TYPE_TEXT: return "text";
    case FF_TYPE_HUE: return "hue";
    case FF_TYPE_SATURATION: return "saturation";
    case FF_TYPE_BRIGHTNESS: return "brightness";
    case FF_TYPE_ALPHA: return "alpha";
    default: return "type " + std::to_string(type);
    }
}

std::string ParamInfo::FormatValue(float value) const {
    if (IsOption()) {
        for (size_t i = 0; i < labels.size() && i < elementValues.size(); ++i) {
            // Compares with a tolerance, since a value that has been through the plugin may differ
            // in its last bits. The first label within 0.0001 wins; with no match the number
            // itself is shown.
            if (std::fabs(elementValues[i] - value) < 1e-4f) return labels[i];
        }
    }
    return FormatNumber(value);
}

// At and ApplyEvent look entries up by position, while assignments carry ParamInfo::index. Read
// makes the two equal; a list built by hand has to do the same.
ParamTable::ParamTable(std::vector<ParamInfo> list) : params(std::move(list)) {}

// Name and type are required and their absence fails the whole read; the other properties fall
// back to defaults. The list is built locally, so *out keeps its old content on failure. The error
// pointer may be null.
bool ParamTable::Read(const PluginLibrary& library, FFInstanceID instance, ParamTable* out, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const auto count = library.NumParameters();
    if (!count) return fail("the plugin did not report its parameter count");
    // Checked before the reserve below, so a garbage count cannot cause a huge allocation. 4096
    // still passes, 4097 does not.
    if (*count > 4096) return fail("the plugin reports an implausible parameter count " + std::to_string(*count));

    std::vector<ParamInfo> list;
    list.reserve(*count);
    for (FFUInt32 i = 0; i < *count; ++i) {
        ParamInfo p;
        p.index = i;
        const auto name = library.ParameterName(i);
        if (!name) return fail("the plugin gave no name for parameter " + std::to_string(i));
        p.name = *name;
        const auto type = library.ParameterType(i);
        if (!type) return fail("the plugin gave no type for parameter " + std::to_string(i) + " (" + p.name + ")");
        p.type = *type;
        p.displayName = p.name;

        // Text and file parameters have a string default and keep 0 as their number; buffers have
        // no single default to ask for.
        if (p.IsText()) {
            p.defaultText = library.ParameterDefaultText(i).value_or("");
        } else if (p.type != FF_TYPE_BUFFER) {
            p.defaultValue = library.ParameterDefault(i).value_or(0.0f);
        }
        // Plugins that predate code 41 answer FF_FAIL: their range is 0..1.
        if (IsRangeType(p.type)) {
            if (const auto range = library.ParameterRange(i)) {
                p.min = range->min;
                p.max = range->max;
            }
        }
        p.group = library.ParameterGroup(i).value_or("");
        p.visible = library.ParameterVisible(instance, i).value_or(true);
        p.value = p.defaultValue;
        // Element counts are only meaningful for options and buffers; plugins answer 1 for everything else.
        if (p.IsOption()) {
            ReadOptionElements(library, instance, &p);
            p.separators = library.ParameterSeparators(i);
        } else if (p.IsBuffer()) {
            p.usage = library.ParameterUsage(i).value_or(FF_USAGE_STANDARD);
            // A plugin that gives no count leaves 0 here, and ParseValue then refuses a file that
            // holds even one float.
            p.elementCount = std::min<FFUInt32>(library.NumParameterElements(instance, i).value_or(0), kMaxElements);
        }
        list.push_back(std::move(p));
    }
    *out = ParamTable(std::move(list));
    // Must follow the assignment above, because the names are written into the entries of *out.
    if (instance) out->ReadDisplayNames(library, instance);
    return true;
}

void ParamTable::ReadDisplayNames(const PluginLibrary& library, FFInstanceID instance) {
    for (ParamInfo& p : params) {
        // An empty answer means "use the name".
        const auto shown = library.ParameterDisplayName(instance, p.index);
        p.displayName = shown && !shown->empty() ? *shown : p.name;
    }
}

// Updates the entry in place and reports a change only where the stored value really differs, so a
// repeated event yields no flags. When the plugin does not answer for visibility or value, the old
// one stays.
ParamChange ParamTable::ApplyEvent(const PluginLibrary& library, FFInstanceID instance, FFUInt32 index,
                                   FFUInt64 flags) {
    ParamChange change;
    if (index >= params.size()) return change;
    ParamInfo& p = params[index];
    if (flags & FF_EVENT_FLAG_VISIBILITY) {
        const bool shown = library.ParameterVisible(instance, index).value_or(p.visible);
        change.visibility = shown != p.visible;
        p.visible = shown;
    }
    if (flags & FF_EVENT_FLAG_DISPLAY_NAME) {
        const auto shown = library.ParameterDisplayName(instance, index);
        // An empty or missing answer goes back to the plain name, so a plugin can withdraw a
        // display name it offered earlier.
        const std::string name = shown && !shown->empty() ? *shown : p.name;
        change.displayName = name != p.displayName;
        p.displayName = name;
    }
    if ((flags & FF_EVENT_FLAG_VALUE) && !p.IsText() && !p.IsBuffer()) {
        if (const auto v = library.ParameterValue(instance, index)) {
            change.value = *v != p.value;
            p.value = *v;
        }
    }
    if ((flags & FF_EVENT_FLAG_ELEMENTS) && p.IsOption()) {
        // ReadOptionElements clears the lists it refills, so copies are needed to compare against.
        const std::vector<std::string> oldLabels = p.labels;
        const std::vector<float> oldValues = p.elementValues;
        ReadOptionElements(library, instance, &p);
        change.elements = oldLabels != p.labels || oldValues != p.elementValues;
    }
    return change;
}

// Exact matches run first so that parameters differing only in case stay reachable. With "Size"
// and "SIZE" in the table, "Size" finds the first, while "size" matches both and returns null. The
// pointer refers into the table and lives no longer than its entries.
const ParamInfo* ParamTable::Find(std::string_view key) const {
    key = Trim(key);
    for (const ParamInfo& p : params)
        if (p.name == key) return &p;
    for (const ParamInfo& p : params)
        if (p.displayName == key) return &p;
    const ParamInfo* found = nullptr;
    for (const ParamInfo& p : params) {
        if (EqualsIgnoreCase(p.name, key) || EqualsIgnoreCase(p.displayName, key)) {
            if (found && found != &p) return nullptr;
            found = &p;
        }
    }
    return found;
}

std::string ParamTable::ListNames() const {
    std::string out;
    for (const ParamInfo& p : params) {
        if (!out.empty()) out += ", ";
        out += p.name;
        if (p.displayName != p.name) out += " (\"" + p.displayName + "\")";
    }
    return out.empty() ? "(none)" : out;
}

bool ParamTable::ParseAssignment(std::string_view assignment, ParamAssignment* out, std::string* error) const {
    // Splits at the first '=', so "Title=a=b" gives the value "a=b".
    const size_t eq = assignment.find('=');
    const std::string_view key = eq == std::string_view::npos ? std::string_view() : Trim(assignment.substr(0, eq));
    if (eq == std::string_view::npos || key.empty()) {
        if (error) *error = "expected NAME=VALUE, got " + Quote(assignment);
        return false;
    }
    const ParamInfo* param = Find(key);
    if (!param) {
        if (error) *error = "unknown parameter " + Quote(key) + "; parameters are: " + ListNames();
        return false;
    }
    // The value goes on untrimmed, because text parameters keep their spaces.
    return ParseValue(*param, assignment.substr(eq + 1), out, error);
}

// Tries the types in order, and each branch returns on its own. The result is built locally and
// copied to *out only on success, so a failed parse leaves the caller's assignment alone.
bool ParamTable::ParseValue(const ParamInfo& p, std::string_view rawValue, ParamAssignment* out,
                            std::string* error) const {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    ParamAssignment result;
    result.index = p.index;

    // Comes before the trim and the empty check: an empty string is a valid text value and clears
    // the parameter's text.
    if (p.IsText()) {
        result.isText = true;
        result.text = std::string(rawValue);
        *out = result;
        return true;
    }
    const std::string_view value = Trim(rawValue);
    if (value.empty()) return fail("no value given for " + Quote(p.name));
    if (p.IsBuffer()) {
        std::string why;
        if (!ReadRawFloats(std::string(value), p.elementCount, &result.elements, &why))
            return fail(why + " (for " + Quote(p.name) + ", a buffer of " + std::to_string(p.elementCount) + " floats)");
        result.isBuffer = true;
        result.text = std::string(value);  // the file, so a saved preset can name it again
        *out = result;
        return true;
    }

    if (p.IsOption()) {
        std::string listing;
        for (size_t i = 0; i < p.labels.size(); ++i) {
            if (!listing.empty()) listing += ", ";
            listing += std::to_string(i) + " " + Quote(p.labels[i]);
        }
        // Bounds by the shorter list, since a table built by hand may have labels without values.
        const size_t n = std::min(p.labels.size(), p.elementValues.size());
        // Labels are tried before indices, so an option labelled "2" is chosen by its label even
        // when it sits at position 0. Exact case goes first to tell "a" from "A".
        for (size_t i = 0; i < n; ++i) {
            if (p.labels[i] == value) {
                result.value = p.elementValues[i];
                *out = result;
                return true;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            if (EqualsIgnoreCase(p.labels[i], value)) {
                result.value = p.elementValues[i];
                *out = result;
                return true;
            }
        }
        double number = 0.0;
        if (ParseNumber(value, &number) && number == std::floor(number)) {
            // With no known elements there is nothing to check against, so the number is sent as
            // it stands. Returning here also keeps n - 1 in the message below from wrapping
            // around.
            if (n == 0) {
                result.value = static_cast<float>(number);
                *out = result;
                return true;
            }
            // The number is a position, not the value sent: with element values 0, 10 and 20, "2"
            // sends 20. The bounds are compared as doubles, before the conversion to size_t.
            if (number >= 0.0 && number < static_cast<double>(n)) {
                result.value = p.elementValues[static_cast<size_t>(number)];
                *out = result;
                return true;
            }
            return fail("option index " + std::string(value) + " for " + Quote(p.name) + " is out of range: 0 to " +
                        std::to_string(n - 1) + " (" + listing + ")");
        }
        return fail("unknown option " + Quote(value) + " for " + Quote(p.name) + "; options are: " +
                    (listing.empty() ? "(none)" : listing));
    }

    // Events come through here too, so "on" or "1" gives 1.0 for them.
    if (p.IsBoolean()) {
        static const char* const kOn[] = {"1", "on", "true", "yes"};
        static const char* const kOff[] = {"0", "off", "false", "no"};
        for (const char* word : kOn) {
            if (EqualsIgnoreCase(value, word)) {
                result.value = 1.0f;
                *out = result;
                return true;
            }
        }
        for (const char* word : kOff) {
            if (EqualsIgnoreCase(value, word)) {
                result.value = 0.0f;
                *out = result;
                return true;
            }
        }
        return fail("value " + Quote(value) + " for " + Quote(p.name) + " is not a boolean; use on/off, true/false or 1/0");
    }

    double number = 0.0;
    if (!ParseNumber(value, &number)) return fail("value " + Quote(value) + " for " + Quote(p.name) + " is not a number");
    if (p.type == FF_TYPE_INTEGER && number != std::floor(number))
        return fail("value " + std::string(value) + " for " + Quote(p.name) + " must be a whole number");
    // The range is compared in float, the precision of its ends. A minimum of 0.1f is slightly
    // above the double 0.1, so comparing as double would refuse "0.1" at that limit.
    const float v = static_cast<float>(number);
    // The ends are sorted because a plugin may report them reversed, as in 1 to 0.
    const float lo = std::min(p.min, p.max);
    const float hi = std::max(p.min, p.max);
    if (!(v >= lo && v <= hi)) {
        return fail("value " + std::string(value) + " for " + Quote(p.name) + " is out of range: allowed " +
                    FormatNumber(lo) + " to " + FormatNumber(hi));
    }
    result.value = v;
    *out = result;
    return true;
}
