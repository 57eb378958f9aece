#pragma once

#include "hostkit/ParamTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Parameter values from a small JSON file, optionally animated by keyframes:
//
//   {
//     "values":    { "Mode": "Line Screen", "Volume 3D": 0.3 },
//     "keyframes": [ { "frame": 0,  "Size": 5 },
//                    { "frame": 60, "Size": 30, "Mode": "Crackle" } ]
//   }
//
// Keys are parameter names or display names; values are numbers, option labels or indices,
// booleans or text, checked like --set. A parameter in keyframes follows them: range and integer
// parameters move linearly between the keyframes that name it (integers rounded), options,
// booleans and text switch at their keyframe; before its first keyframe and after its last it
// holds that keyframe's value. Frames count from 0, the first rendered frame.
// Any other top-level key, or a key that names no parameter, is an error that names it.
class Preset {
public:
    static bool Parse(const std::string& jsonText, const ParamTable& table, Preset* out, std::string* error);
    static bool Load(const std::string& path, const ParamTable& table, Preset* out, std::string* error);

    // The fixed values, in file order (a later one for the same parameter wins when applied in order).
    const std::vector<ParamAssignment>& Values() const { return values; }
    // The keyframed parameters' values at a frame, in parameter order.
    std::vector<ParamAssignment> At(std::int64_t frame) const;
    bool HasKeyframes() const { return !tracks.empty(); }
    // The highest keyframe frame number, or -1 without keyframes.
    std::int64_t LastKeyframe() const { return lastKeyframe; }

private:
    struct Key {
        std::int64_t frame = 0;
        ParamAssignment value;
    };
    struct Track {
        bool interpolate = false;
        bool integer = false;
        std::vector<Key> keys;  // sorted by frame, one per frame
    };

    std::vector<ParamAssignment> values;
    std::map<ffgl::FFUInt32, Track> tracks;
    std::int64_t lastKeyframe = -1;
};
