#pragma once

#include <string>
#include <vector>

// The encoders fxhost offers, with the containers each fits and whether it keeps alpha.
enum class VideoCodec { H264, H265, Hap, HapAlpha, HapQ, DnxHr, ProRes, ProRes4444, Vp9, Png };

struct VideoCodecInfo {
    VideoCodec codec;
    const char* name;                     // --codec NAME
    std::vector<std::string> containers;  // extensions it may go into, the first one preferred
    bool alpha;
    const char* encoder;  // ffmpeg encoder
    const char* pixelFormat;
    int sideMultiple;  // sides the encoder needs a multiple of (2 for 4:2:0, 4 for HAP's blocks)
    bool rateControl;  // takes --crf and --bitrate
    int minWidth = 1;  // smallest picture the encoder takes
    int minHeight = 1;
};

const std::vector<VideoCodecInfo>& VideoCodecs();
const VideoCodecInfo& CodecInfo(VideoCodec codec);
bool ParseVideoCodec(const std::string& name, VideoCodec* out, std::string* error);
std::string VideoCodecName(VideoCodec codec);
bool VideoCodecHasAlpha(VideoCodec codec);
// The codec used for an extension when --codec is not given.
VideoCodec DefaultCodecFor(const std::string& extension);
// "" when the codec fits the extension, else the error.
std::string CheckCodecContainer(VideoCodec codec, const std::string& extension);
// Extensions some codec writes.
bool IsVideoExtension(const std::string& extension);
