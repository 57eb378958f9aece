/*
 * Picks the frame source or sink that fits a name, and holds the path and time helpers that go
 * with them. OpenFrameSource() tries a demo scene, a numbered pattern and a single picture in that
 * order, and takes what is left for a video to be probed. OpenFrameSink() decides through
 * ClassifyOutput(), from the name alone. Sequence and video sinks are handed out only after their
 * Begin() has succeeded, so a caller can start writing at once.
 */
#include "hostkit/VideoIO.h"

#include "hostkit/DemoScene.h"
#include "hostkit/DemoSource.h"
#include "hostkit/PictureFile.h"
#include "hostkit/PictureSink.h"
#include "hostkit/SequenceSink.h"
#include "hostkit/SequenceSource.h"
#include "hostkit/StillSource.h"
#include "hostkit/VideoSink.h"
#include "hostkit/VideoSource.h"

#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// A frame with a stored timestamp uses it: 3000 ticks at a time base of 1/90000 are 1/30 s. Any
// other frame falls back to the constant rate, so frame 60 at 30 fps is at 2 s. A rate of zero or
// less counts as 30, which keeps the division valid.
double SourceInfo::SecondsAt(std::int64_t frame) const {
    if (!timestamps.empty() && frame >= 0 && frame < static_cast<std::int64_t>(timestamps.size()))
        return static_cast<double>(timestamps[static_cast<size_t>(frame)]) * timeBaseNum / timeBaseDen;
    return static_cast<double>(frame) / (fps > 0.0 ? fps : 30.0);
}

bool MayWriteOutput(const std::string& path, bool overwrite, std::string* error) {
    std::error_code ec;
    // The status is that of a link itself, so a dangling link counts as existing and also needs
    // `overwrite`.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return true;
    // A device, a pipe or a folder is never replaced, -y or not: the rename would put a file in its
    // place. A link is replaced by the file, its target left alone.
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        if (error) *error = "'" + path + "' is not a regular file; an output never replaces it";
        return false;
    }
    if (overwrite) return true;
    if (error) *error = "'" + path + "' already exists; use -y (--overwrite) to replace it";
    return false;
}

std::string FileExtension(const std::string& path) {
    // Taking the file name first keeps a dot in a folder name from being read as the start of an
    // extension.
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.find_last_of('.');
    // A name whose only dot is the leading one, such as ".mp4", has no extension; "clip.old.MP4"
    // gives ".mp4".
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

double SourceInfo::EndSeconds() const {
    const double frame = 1.0 / (fps > 0.0 ? fps : 30.0);
    if (frameCount <= 0) return 0.0;
    // The last frame's start plus one nominal frame: 90 frames at 30 fps without timestamps end at
    // 89/30 + 1/30 = 3 s. An unknown count, which ProbeVideo() gives as -1, has already returned
    // 0.
    return SecondsAt(frameCount - 1) + frame;
}

OutputKind ClassifyOutput(const std::string& path) {
    if (IsWritablePictureExtension(FileExtension(path)))
        return FramePattern::Looks(path) ? OutputKind::PictureSequence : OutputKind::Picture;
    return OutputKind::Video;
}

std::unique_ptr<FrameSource> OpenFrameSource(const SourceRequest& request, OpenStatus* status, std::string* error) {
    // Returns a null pointer that converts to the function's result, so each refusal is one return
    // statement. `status` must not be null, while `error` may be.
    auto fail = [&](OpenStatus s, const std::string& text) {
        *status = s;
        if (error) *error = text;
        return nullptr;
    };
    *status = OpenStatus::Ok;
    const std::string& source = request.source;
    if (DemoScene::IsDemoSource(source)) {
        DemoScene::Kind kind;
        std::string why;
        if (!DemoScene::Parse(source, &kind, &why)) return fail(OpenStatus::BadRequest, why);
        // A size or rate of zero or less in the request means "not given" and takes the default.
        const int w = request.width > 0 ? request.width : DemoScene::DefaultWidth(kind);
        const int h = request.height > 0 ? request.height : DemoScene::DefaultHeight(kind);
        return std::make_unique<DemoSource>(kind, w, h, request.fps > 0 ? request.fps : 30.0);
    }
    // This must come before the extension check: a pattern may end in a picture extension as well,
    // and would then be looked up as one file of that literal name.
    if (FramePattern::Looks(source)) {
        FramePattern pattern;
        std::string why;
        if (!FramePattern::Parse(source, &pattern, &why)) return fail(OpenStatus::BadRequest, why);
        // A negative startNumber asks for the first number that exists; any other is used as
        // given, and its file must be there.
        std::int64_t first = request.startNumber;
        if (first < 0 && !pattern.FirstExisting(&first)) {
            return fail(OpenStatus::NotFound, "input sequence not found: no file matches '" + source + "' (such as '" +
                                                  pattern.At(0) + "' or '" + pattern.At(1) + "')");
        }
        if (!IsFile(pattern.At(first)))
            return fail(OpenStatus::NotFound, "input sequence not found: no file '" + pattern.At(first) + "'");
        // Decoding the first picture here reports a broken file at opening, and the source
        // receives the result along with its number.
        Image image;
        if (!ReadPicture(pattern.At(first), &image, &why)) return fail(OpenStatus::Failed, why);
        return std::make_unique<SequenceSource>(pattern, first, std::move(image));
    }
    const std::string ext = FileExtension(source);
    if (IsPictureExtension(ext)) {
        if (!IsFile(source)) return fail(OpenStatus::NotFound, "input image not found: " + source);
        Image image;
        std::string why;
        if (!ReadPicture(source, &image, &why)) return fail(OpenStatus::Failed, why);
        return std::make_unique<StillSource>(std::move(image), "picture " + source);
    }
    if (!IsFile(source)) return fail(OpenStatus::NotFound, "input file not found: " + source);
    VideoProbe probe;
    std::string why;
    if (!ProbeVideo(source, &probe, &why)) return fail(OpenStatus::Failed, why);
    // Checked on the probed size, before a VideoSource is made for it.
    const std::string tooLarge = PictureTooLarge(source, probe.width, probe.height);
    if (!tooLarge.empty()) return fail(OpenStatus::Failed, tooLarge);
    auto video = std::make_unique<VideoSource>(source, probe);
    if (request.allowMissing) video->AllowMissing();
    return video;
}

std::unique_ptr<FrameSink> OpenFrameSink(const SinkRequest& request, std::string* error) {
    switch (ClassifyOutput(request.path)) {
    case OutputKind::Picture:
        // Sequences and videos make their early checks in Begin(); for a single picture the check
        // on an existing file is made here.
        if (!MayWriteOutput(request.path, request.overwrite, error)) return nullptr;
        return std::make_unique<PictureSink>(request.path, request.overwrite);
    case OutputKind::PictureSequence: {
        FramePattern pattern;
        if (!FramePattern::Parse(request.path, &pattern, error)) return nullptr;
        auto sink = std::make_unique<SequenceSink>(pattern, request.path, request.overwrite, request.firstNumber,
                                                   request.partOfLonger);
        if (!sink->Begin(error)) return nullptr;
        return sink;
    }
    case OutputKind::Video: {
        auto sink = std::make_unique<VideoSink>(request);
        if (!sink->Begin(error)) return nullptr;
        return sink;
    }
    }
    // Every case above returns, so only a value outside the enum gets here.
    return nullptr;
}
