/*
 * Keeps the facts about each codec in one table and answers lookups, name parsing and container
 * checks from it. A new codec needs an enumerator and a row here; the error texts then list it by
 * themselves. Extensions are compared exactly, so callers pass them in lower case with the dot.
 */
#include "hostkit/VideoCodec.h"

#include <algorithm>

const std::vector<VideoCodecInfo>& VideoCodecs() {
    // Built once on first use, so the references CodecInfo() returns stay valid. The three HAP
    // rows share an encoder, so the encoder name does not identify a codec. Rows that omit the
    // last two fields accept pictures from 1x1.
    static const std::vector<VideoCodecInfo> table = {
        {VideoCodec::H264, "h264", {".mp4", ".m4v", ".mov", ".mkv"}, false, "libx264", "yuv420p", 2, true},
        {VideoCodec::H265, "h265", {".mp4", ".m4v", ".mov", ".mkv"}, false, "libx265", "yuv420p", 2, true},
        {VideoCodec::Hap, "hap", {".mov"}, false, "hap", "rgba", 4, false},
        {VideoCodec::HapAlpha, "hap-alpha", {".mov"}, true, "hap", "rgba", 4, false},
        {VideoCodec::HapQ, "hap-q", {".mov"}, false, "hap", "rgba", 4, false},
        {VideoCodec::DnxHr, "dnxhr", {".mov"}, false, "dnxhd", "yuv422p", 2, false, 256, 120},
        {VideoCodec::ProRes, "prores", {".mov", ".mkv"}, false, "prores_ks", "yuv422p10le", 2, false},
        {VideoCodec::ProRes4444, "prores4444", {".mov", ".mkv"}, true, "prores_ks", "yuva444p10le", 1, false},
        {VideoCodec::Vp9, "vp9", {".webm", ".mkv"}, true, "libvpx-vp9", "yuva420p", 2, true},
        {VideoCodec::Png, "png", {".mov", ".mkv"}, true, "png", "rgba", 1, false},
    };
    return table;
}

const VideoCodecInfo& CodecInfo(VideoCodec codec) {
    for (const VideoCodecInfo& c : VideoCodecs())
        if (c.codec == codec) return c;
    // Reached only for a value without a row; the first row, h264, then stands in.
    return VideoCodecs().front();
}

bool ParseVideoCodec(const std::string& name, VideoCodec* out, std::string* error) {
    // Names are gathered during the search, so the list is complete exactly when no row matched.
    std::string names;
    for (const VideoCodecInfo& c : VideoCodecs()) {
        if (name == c.name) {
            *out = c.codec;
            return true;
        }
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    }
    if (error) *error = "unknown --codec '" + name + "'; codecs are: " + names;
    return false;
}

std::string VideoCodecName(VideoCodec codec) {
    return CodecInfo(codec).name;
}

bool VideoCodecHasAlpha(VideoCodec codec) {
    return CodecInfo(codec).alpha;
}

// .webm appears only in the vp9 row. Other extensions get h264 even when it cannot go into them,
// which CheckCodecContainer() then reports.
VideoCodec DefaultCodecFor(const std::string& extension) {
    return extension == ".webm" ? VideoCodec::Vp9 : VideoCodec::H264;
}

std::string CheckCodecContainer(VideoCodec codec, const std::string& extension) {
    const VideoCodecInfo& c = CodecInfo(codec);
    if (std::find(c.containers.begin(), c.containers.end(), extension) != c.containers.end()) return "";
    std::string list;
    // Joins the extensions as a phrase: h264 gives ".mp4, .m4v, .mov or .mkv", and a single entry
    // gets no separator.
    for (size_t i = 0; i < c.containers.size(); ++i)
        list += (i == 0 ? "" : i + 1 == c.containers.size() ? " or " : ", ") + c.containers[i];
    return std::string("--codec ") + c.name + (c.alpha ? " keeps alpha and" : "") + " needs a " + list +
           " file, not " + (extension.empty() ? "a file without extension" : extension);
}

bool IsVideoExtension(const std::string& extension) {
    for (const VideoCodecInfo& c : VideoCodecs())
        if (std::find(c.containers.begin(), c.containers.end(), extension) != c.containers.end()) return true;
    return false;
}
