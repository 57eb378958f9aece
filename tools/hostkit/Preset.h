#pragma once

#include "hostkit/ParamTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Parameter values from a small JSON file, optionally animated by keyframes:
//
//   {
//     "description": "Line screen that turns to crackle",
//     "values":    { "Mode": "Line Screen", "Volume 3D": 0.3 },
//     "keyframes": [ { "frame": 0,  "Size": 5 },
//                    { "frame": 60, "Size": 30, "Mode": "Crackle" } ]
//   }
//
// Keys are parameter names or display names; values are numbers, option labels or indices,
// booleans, text, or for a buffer the path of a raw float file, checked like --set.
// A parameter holds its "values" entry (without one, the value it already has: the command
// line's or the plugin's default) until its first keyframe, then follows its keyframes: range
// and integer parameters move linearly between the keyframes that name them (integers rounded),
// options, booleans and text switch at their keyframe, and after the last keyframe the last value
// holds. An event parameter is pressed on each keyframe that sets it to 1. Frames count from 0,
// the first rendered frame. Any other top-level key, or a key that names no parameter, is an
// error that names it.
class Preset {
public:
    static bool Parse(const std::string& jsonText, const ParamTable& table, Preset* out, std::string* error);
    // A preset file is a regular file of at most kMaxFileBytes; anything else is refused unread.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;
    static bool Load(const std::string& path, const ParamTable& table, Preset* out, std::string* error);

    const std::string& Description() const { return description; }
    void SetDescription(std::string text) { description = std::move(text); }
    // The fixed values, in file order (a later one for the same parameter wins when applied in order).
    const std::vector<ParamAssignment>& Values() const { return values; }
    // The keyframed parameters' values at a frame, in parameter order; a parameter is absent
    // before its first keyframe.
    std::vector<ParamAssignment> At(std::int64_t frame) const;
    bool HasKeyframes() const { return !tracks.empty(); }
    // The highest keyframe frame number, or -1 without keyframes.
    std::int64_t LastKeyframe() const { return lastKeyframe; }

    // Command-line values win: each replaces the parameter's fixed value and its keyframes.
    void Override(const std::vector<ParamAssignment>& fixed);
    // The preset as JSON that Parse reads back to the same values and keyframes; parameters are
    // written by name, options by label.
    std::string ToJson(const ParamTable& table) const;
    // Written whole beside the target and renamed into place: a failed write leaves any old file
    // as it was. Whether an existing file may be replaced is the caller's decision.
    bool Save(const std::string& path, const ParamTable& table, std::string* error) const;

private:
    struct Key {
        std::int64_t frame = 0;
        ParamAssignment value;
    };
    struct Track {
        bool interpolate = false;
        bool integer = false;
        bool event = false;
        std::vector<Key> keys;  // sorted by frame, one per frame
    };

    std::string description;
    std::vector<ParamAssignment> values;
    std::map<ffgl::FFUInt32, Track> tracks;
    std::int64_t lastKeyframe = -1;
};
