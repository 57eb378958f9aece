/*
 * Turns preset JSON into checked parameter assignments and back, and works out animated values for
 * a frame. Load() passes a file's text to Parse(), which sends every value through Resolve() and
 * the table's own checks into `values` or into one sorted track per parameter index. At() reads
 * the tracks only, so the fixed `values` have to be applied separately. Override() replaces both
 * kinds for the given parameters, and ToJson() and Save() write the result in the same layout.
 */
#include "hostkit/Preset.h"

#include "hostkit/WholeFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using json = nlohmann::ordered_json;

// A JSON value as the text --set would take, so both paths share one set of checks.
bool ValueText(const json& v, std::string* out) {
    if (v.is_string()) {
        *out = v.get<std::string>();
    } else if (v.is_boolean()) {
        *out = v.get<bool>() ? "true" : "false";
    } else if (v.is_number_integer()) {
        *out = std::to_string(v.get<long long>());
    } else if (v.is_number()) {
        // Nine significant digits are enough to bring any float back unchanged.
        char buf[48];
        std::snprintf(buf, sizeof(buf), "%.9g", v.get<double>());
        *out = buf;
    } else {
        // Null, arrays and objects have no text form here and are refused.
        return false;
    }
    return true;
}

// Shared by fixed values and keyframes; `where` only places the error message. The pointer given
// through `param` comes from the table, and a caller that does not need it passes null.
bool Resolve(const ParamTable& table, const std::string& key, const json& value, const std::string& where,
             ParamAssignment* out, const ParamInfo** param, std::string* error) {
    const ParamInfo* p = table.Find(key);
    if (!p) {
        if (error) *error = "unknown parameter '" + key + "' " + where + "; parameters are: " + table.ListNames();
        return false;
    }
    std::string text;
    if (!ValueText(value, &text)) {
        if (error) *error = "value of '" + key + "' " + where + " must be a number, a string or true/false";
        return false;
    }
    std::string why;
    if (!table.ParseValue(*p, text, out, &why)) {
        if (error) *error = why + " (" + where + ")";
        return false;
    }
    if (param) *param = p;
    return true;
}

}  // namespace

bool Preset::Load(const std::string& path, const ParamTable& table, Preset* out, std::string* error) {
    std::string text;
    if (!ReadSmallFile(path, kMaxFileBytes, "preset", &text, error)) return false;
    std::string why;
    if (!Parse(text, table, out, &why)) {
        if (error) *error = "preset '" + path + "': " + why;
        return false;
    }
    return true;
}

// Everything is built in a local Preset and moved to *out at the very end, so a failure leaves
// *out as it was. Resolve() writes its own error text, which is why its failures return false
// directly instead of going through fail().
bool Preset::Parse(const std::string& jsonText, const ParamTable& table, Preset* out, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::exception& e) {
        // A number beyond double's range is a parse failure too (out_of_range), not a crash.
        return fail(std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) return fail("the top level must be an object with \"values\" and/or \"keyframes\"");

    Preset preset;
    // Unknown keys are refused so that a misspelling such as "keyframe" is reported rather than
    // silently ignored.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != "values" && it.key() != "keyframes" && it.key() != "description")
            return fail("unknown key '" + it.key() +
                        "' at the top level; expected \"description\", \"values\" and/or \"keyframes\"");
    }
    if (root.contains("description")) {
        if (!root["description"].is_string()) return fail("\"description\" must be a string");
        preset.description = root["description"].get<std::string>();
    }
    if (root.contains("values")) {
        const json& values = root["values"];
        if (!values.is_object()) return fail("\"values\" must be an object of NAME: VALUE");
        for (auto it = values.begin(); it != values.end(); ++it) {
            ParamAssignment a;
            if (!Resolve(table, it.key(), it.value(), "in \"values\"", &a, nullptr, error)) return false;
            preset.values.push_back(a);
        }
    }
    if (root.contains("keyframes")) {
        const json& keyframes = root["keyframes"];
        if (!keyframes.is_array()) return fail("\"keyframes\" must be an array of objects");
        for (size_t i = 0; i < keyframes.size(); ++i) {
            const json& k = keyframes[i];
            const std::string where = "in keyframe " + std::to_string(i);
            if (!k.is_object()) return fail(where + ": each keyframe must be an object");
            if (!k.contains("frame")) return fail(where + ": \"frame\" is missing");
            const json& f = k["frame"];
            // 12 and 12.0 both pass, 12.5 does not. The upper bound in the next check keeps the
            // cast to a 64-bit integer in range and exact.
            const bool whole = f.is_number_integer() || (f.is_number_float() && std::floor(f.get<double>()) == f.get<double>());
            if (!whole || f.get<double>() < 0 || f.get<double>() > 1e9)
                return fail(where + ": \"frame\" must be a whole number from 0");
            const std::int64_t frame = static_cast<std::int64_t>(f.get<double>());
            // Counted before the parameters are read, so a keyframe holding nothing but "frame"
            // still extends the range.
            preset.lastKeyframe = std::max(preset.lastKeyframe, frame);
            for (auto it = k.begin(); it != k.end(); ++it) {
                if (it.key() == "frame") continue;
                ParamAssignment a;
                const ParamInfo* p = nullptr;
                if (!Resolve(table, it.key(), it.value(), where, &a, &p, error)) return false;
                // Creates the track the first time a parameter is keyed; later keyframes set the
                // same flags again from the same table entry.
                Track& track = preset.tracks[p->index];
                // Options, booleans and texts have no values in between, so At() holds them until
                // their next key.
                track.interpolate = !p->IsOption() && !p->IsBoolean() && !p->IsText();
                track.integer = p->type == ffgl::FF_TYPE_INTEGER;
                track.event = p->IsEvent();
                // Finds the first key not before this frame, which keeps the track sorted whatever
                // the file's order: with keys at 0 and 30, a key for 10 goes in before 30. At()
                // depends on this order and on each frame occurring once per track.
                auto pos = std::find_if(track.keys.begin(), track.keys.end(),
                                        [&](const Key& key) { return key.frame >= frame; });
                // Two keyframes on one frame: the later one in the file wins.
                if (pos != track.keys.end() && pos->frame == frame) {
                    pos->value = a;
                } else {
                    track.keys.insert(pos, Key{frame, a});
                }
            }
        }
    }
    *out = std::move(preset);
    return true;
}

std::vector<ParamAssignment> Preset::At(std::int64_t frame) const {
    std::vector<ParamAssignment> out;
    for (const auto& [index, track] : tracks) {
        const std::vector<Key>& keys = track.keys;
        if (keys.empty()) continue;
        // The first key strictly later than the frame, so the one before it is in force. With keys
        // at 0 and 30, frame 29 uses key 0 and frame 30 already uses key 30.
        auto after = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.frame > frame; });
        // Before its first keyframe the parameter keeps what it has: its fixed value or its current one.
        if (after == keys.begin()) continue;
        if (track.event) {
            // A button is pressed on its keyframe only; the host lets it go on the next frame.
            ParamAssignment a = (after - 1)->value;
            // With a key of value 1 on frame 10, frame 10 gives 1, and frame 11 onwards gives 0
            // until the next key.
            if ((after - 1)->frame != frame) a.value = 0.0f;
            out.push_back(a);
            continue;
        }
        const Key& before = *(after - 1);
        if (after == keys.end() || !track.interpolate) {
            out.push_back(before.value);
            continue;
        }
        // Keys 1 at frame 0 and 4 at frame 10 give t = 0.5 and v = 2.5 at frame 5, rounded to 3
        // for an integer parameter. Frames within a track are distinct, so the divisor is never
        // zero.
        const double t = static_cast<double>(frame - before.frame) / static_cast<double>(after->frame - before.frame);
        // Copying the earlier assignment carries over its index and flags; only the number is
        // replaced.
        ParamAssignment a = before.value;
        double v = before.value.value + (after->value.value - before.value.value) * t;
        if (track.integer) v = std::round(v);
        a.value = static_cast<float>(v);
        out.push_back(a);
    }
    return out;
}

// A fixed value has to remove the parameter's track as well, or At() would keep producing animated
// values for it. If `fixed` names a parameter twice, the last entry wins.
void Preset::Override(const std::vector<ParamAssignment>& fixed) {
    for (const ParamAssignment& a : fixed) {
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](const ParamAssignment& v) { return v.index == a.index; }),
                     values.end());
        values.push_back(a);
        tracks.erase(a.index);
    }
    // Recomputed because an erased track may have held the last key; it stays -1 when no keys are
    // left.
    lastKeyframe = -1;
    for (const auto& [index, track] : tracks)
        if (!track.keys.empty()) lastKeyframe = std::max(lastKeyframe, track.keys.back().frame);
}

namespace {

// Picks the JSON type by parameter kind, so options are written as their formatted text and
// integers without a decimal point.
json JsonValue(const ParamInfo& p, const ParamAssignment& a) {
    if (a.isText || a.isBuffer) return a.text;
    if (p.IsOption()) return p.FormatValue(a.value);
    if (p.IsBoolean()) return a.value != 0.0f;
    if (p.type == ffgl::FF_TYPE_INTEGER) return static_cast<long long>(std::llround(a.value));
    // The shortest decimal that reads back as the same float: 0.1, not 0.100000001.
    char buf[48];
    // 0.1f already matches at 6 digits, while 16777216 needs 8: at 6 it reads back as 16777200.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, static_cast<double>(a.value));
        if (std::strtof(buf, nullptr) == a.value) break;
    }
    // Parsing the short text yields a double that prints just as short; storing the float directly
    // would write its widened digits, such as 0.10000000149011612.
    return json::parse(buf);
}

}  // namespace

std::string Preset::ToJson(const ParamTable& table) const {
    json root;
    if (!description.empty()) root["description"] = description;
    json fixed = json::object();
    for (const ParamAssignment& a : values) {
        // An index this table does not know is left out.
        if (const ParamInfo* p = table.At(a.index)) fixed[p->name] = JsonValue(*p, a);
    }
    root["values"] = fixed;
    // Regroups tracks, which are kept per parameter, into one object per frame, in ascending
    // order. Two parameters keyed at 0 and one of them again at 30 give two entries.
    std::map<std::int64_t, json> byFrame;
    for (const auto& [index, track] : tracks) {
        const ParamInfo* p = table.At(index);
        if (!p) continue;
        for (const Key& k : track.keys) {
            json& entry = byFrame[k.frame];
            // Ordered JSON keeps insertion order, so setting this first puts "frame" at the head
            // of each entry.
            if (entry.is_null()) entry["frame"] = k.frame;
            entry[p->name] = JsonValue(*p, k.value);
        }
    }
    if (!byFrame.empty()) {
        json keyframes = json::array();
        for (auto& [frame, entry] : byFrame) keyframes.push_back(std::move(entry));
        root["keyframes"] = std::move(keyframes);
    }
    return root.dump(2) + "\n";
}

bool Preset::Save(const std::string& path, const ParamTable& table, std::string* error) const {
    const std::string text = ToJson(table);
    return WriteWholeFile(text.data(), text.size(), path, error);
}
