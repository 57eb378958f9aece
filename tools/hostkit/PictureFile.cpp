/*
 * Chooses a decoder or encoder for a still picture by the extension of its path. ReadPicture
 * passes PNG, JPEG and BMP to Image and the rest to an ffmpeg child process, which is probed for
 * size first and then read through a pipe. WritePicture writes TIFF for its two extensions and PNG
 * for any other.
 */
#include "hostkit/PictureFile.h"

#include "hostkit/ChildProcess.h"
#include "hostkit/VideoProbe.h"

#include <algorithm>
#include <cctype>

namespace {

// Lower-cased with its dot, or "" if the last dot belongs to a folder: "shots.v2/frame" gives "",
// "a/B.TIF" gives ".tif".
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool DecodeWithFfmpeg(const std::string& path, Image* out, std::string* error) {
    VideoProbe probe;
    if (!ProbeVideo(path, &probe, error, false)) return false;
    // Must come before the Image is allocated from the probed size: 16384x16384 in RGBA would take
    // 1 GiB.
    const std::string tooLarge = PictureTooLarge(path, probe.width, probe.height);
    if (!tooLarge.empty()) {
        if (error) *error = tooLarge;
        return false;
    }
    ChildProcess child;
    // The "file:" prefix keeps ffmpeg from reading a path with a colon or a leading dash as a
    // protocol or an option.
    const std::vector<std::string> argv = {FfmpegProgram(), "-v", "error", "-nostdin", "-i", "file:" + path,
                                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
    std::string why;
    if (!child.Start(argv, ChildProcess::Pipe::FromChild, &why)) {
        if (error) *error = FfmpegNotInstalled(argv[0], "cannot decode '" + path + "': " + why);
        return false;
    }
    Image picture(probe.width, probe.height);
    // Read before Wait, since a child blocked on a full pipe would not exit.
    const size_t got = child.ReadUpTo(picture.Data(), picture.ByteSize());
    const int code = child.Wait();
    // A short read counts as failure even with exit code 0, and *out is only assigned after this
    // check.
    if (code != 0 || got != picture.ByteSize()) {
        if (error) {
            *error = "ffmpeg could not decode '" + path + "'";
            const std::string tail = child.ErrorTail();
            if (!tail.empty()) *error += ":\n" + tail;
        }
        return false;
    }
    *out = std::move(picture);
    return true;
}

}  // namespace

bool IsPictureExtension(const std::string& e) {
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff" || e == ".webp" || e == ".bmp";
}

bool IsWritablePictureExtension(const std::string& e) {
    return e == ".png" || e == ".tif" || e == ".tiff";
}

std::string PictureTooLarge(const std::string& path, std::int64_t width, std::int64_t height) {
    // Unknown sizes (zero or negative) pass, and so does a picture of exactly the limit.
    if (width <= 0 || height <= 0 || width * height <= Image::kMaxDecodedPixels) return "";
    return "'" + path + "' declares " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels; pictures of more than 8192x8192 pixels are refused";
}

bool ReadPicture(const std::string& path, Image* out, std::string* error) {
    const std::string ext = Extension(path);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") {
        return Image::Read(path, out, error);
    }
    return DecodeWithFfmpeg(path, out, error);
}

bool WritePicture(const Image& straight, const std::string& path, std::string* error) {
    const std::string ext = Extension(path);
    if (ext == ".tif" || ext == ".tiff") return straight.WriteTiff(path, error);
    return straight.WritePng(path, error);
}
