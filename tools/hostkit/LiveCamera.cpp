/*
 * Turns a "camera:N" name into a stream of RGBA pictures by running ffmpeg as a child process and
 * reading its output pipe. OpenCameraSource checks that the device exists, asks ffprobe for the
 * picture size, then starts ffmpeg through CameraSource. The size must come first because the pipe
 * carries bare pixels with nothing to mark where a frame begins. Each Next call then reads exactly
 * one frame's worth of bytes.
 */
#include "hostkit/LiveCamera.h"

#include "hostkit/ChildProcess.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kPrefix = "camera:";

// Tells only whether the path exists; a device this user may not open still passes and fails later
// in the probe.
bool DeviceExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class CameraSource : public FrameSource {
public:
    bool Open(const std::string& device, int width, int height, std::string* error) {
        this->device = device;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-f", "v4l2"};
        // ffmpeg applies options to the input that follows them, so the capture size has to stand
        // before -i.
        if (requested) argv.insert(argv.end(), {"-video_size", requestedSize});
        // The scale filter and the rgba format fix every frame at width * height * 4 bytes, the
        // size Next() reads.
        argv.insert(argv.end(), {"-i", device, "-map", "0:v:0", "-vf", "scale=" + std::to_string(width) + ":" +
                                 std::to_string(height), "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
        std::string why;
        if (!child.Start(argv, ChildProcess::Pipe::FromChild, &why)) {
            if (error) *error = "cannot read the camera " + device + ": " + why + " (the camera is read through ffmpeg)";
            return false;
        }
        info.width = width;
        info.height = height;
        info.endless = true;
        info.description = "camera " + device + " " + size;
        return true;
    }
    // Has to be called before Open(), which builds the command line from these fields. A zero
    // width or height leaves the camera in its current mode.
    void Request(int width, int height) {
        requested = width > 0 && height > 0;
        requestedSize = std::to_string(width) + "x" + std::to_string(height);
    }
    // A camera is live: there is nothing to skip.
    bool SkipTo(std::int64_t, std::string*) override { return true; }
    bool Next(Image* out, std::string* error) override {
        Image frame(info.width, info.height);
        // A 640x480 frame is 1,228,800 bytes. A short count means the stream ended, and the
        // partial picture is discarded.
        const size_t got = child.ReadUpTo(frame.Data(), frame.ByteSize());
        if (got == frame.ByteSize()) {
            *out = std::move(frame);
            return true;
        }
        const int code = child.Wait();
        if (error) {
            *error = "the camera " + device + " stopped delivering frames (ffmpeg exit " + std::to_string(code) + ")";
            const std::string tail = child.ErrorTail();
            if (!tail.empty()) *error += ":\n" + tail;
        }
        return false;
    }

private:
    ChildProcess child;
    std::string device;
    bool requested = false;
    std::string requestedSize;
};

// The size the camera delivers in its current (or the requested) mode.
bool ProbeCamera(const std::string& device, int width, int height, int* outWidth, int* outHeight, std::string* error) {
    std::vector<std::string> argv = {FfprobeProgram(), "-v", "error", "-f", "v4l2"};
    if (width > 0 && height > 0) argv.insert(argv.end(), {"-video_size", std::to_string(width) + "x" + std::to_string(height)});
    argv.insert(argv.end(), {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0:s=x",
                             device});
    std::string text, errText, why;
    const int code = ChildProcess::Run(argv, &text, &errText, &why);
    if (code != 0) {
        if (error) {
            *error = "cannot open the camera " + device +
                     (!why.empty() ? ": " + why : errText.empty() ? "" : ": " + errText) +
                     " (the camera is read through ffprobe and ffmpeg)";
        }
        return false;
    }
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in(text);
    // The csv options make ffprobe print the size as 1280x720, read here as a number, the letter x
    // and a number. Output of another form, or a size of zero, is refused.
    if (!(in >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0) {
        if (error) *error = "the camera " + device + " reports no picture size";
        return false;
    }
    *outWidth = w;
    *outHeight = h;
    return true;
}

}  // namespace

bool IsCameraSource(const std::string& source) {
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test.
    return source.rfind(kPrefix, 0) == 0;
}

bool ParseCameraSource(const std::string& source, int* index, std::string* error) {
    // error stays untouched here, which lets a caller tell another kind of source from a malformed
    // camera number.
    if (!IsCameraSource(source)) return false;
    const std::string number = source.substr(std::string(kPrefix).size());
    char* end = nullptr;
    const long value = std::strtol(number.c_str(), &end, 10);
    // strtol reads an empty string as 0 and stops at its end, so "camera:" would pass as camera 0
    // without the empty test. Trailing text, as in "camera:1x", leaves end short of the
    // terminator.
    if (number.empty() || *end != '\0' || value < 0 || value > 255) {
        if (error) *error = "bad camera '" + source + "': use camera:N for /dev/videoN, e.g. camera:0";
        return false;
    }
    *index = static_cast<int>(value);
    return true;
}

std::unique_ptr<FrameSource> OpenCameraSource(int index, int width, int height, std::string* error) {
    const std::string device = "/dev/video" + std::to_string(index);
    // Checked first so that a missing device gets this message instead of ffprobe's.
    if (!DeviceExists(device)) {
        if (error) *error = "no camera: " + device + " does not exist (is a camera connected, and is this user in the 'video' group?)";
        return nullptr;
    }
    int w = 0, h = 0;
    if (!ProbeCamera(device, width, height, &w, &h, error)) return nullptr;
    auto camera = std::make_unique<CameraSource>();
    // The requested mode goes to ffmpeg's input side, while w and h, the size the probe found, set
    // the size of the frames that come out.
    camera->Request(width, height);
    if (!camera->Open(device, w, h, error)) return nullptr;
    return camera;
}
