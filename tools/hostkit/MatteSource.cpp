#include "hostkit/MatteSource.h"

#include "hostkit/CleanPlate.h"
#include "hostkit/ColourKey.h"
#include "hostkit/DemoScene.h"
#include "hostkit/FramePattern.h"
#include "hostkit/InputFeed.h"
#include "hostkit/VideoIO.h"
#include "hostkit/PictureFile.h"
#include "hostkit/TextCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Accepts a number from 0 to 1 that fills the text to its end. Empty text needs its own test:
// strtod stops at once on the terminator, which would look like a complete number. On failure *out
// keeps its value.
bool ParseFraction(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0.0 || v > 1.0) return false;
    *out = v;
    return true;
}

// key:green, key:blue, key:#RRGGBB, each optionally followed by ,SIMILARITY[,BLEND].
bool ParseKey(const std::string& spec, MatteSettings* out, std::string* error) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = spec.find(',', start);
        parts.push_back(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string colour = Lower(parts[0]);
    out->keyNamed = colour == "green" || colour == "blue";
    if (colour == "green") {
        out->keyColour = "0x00FF00";
    } else if (colour == "blue") {
        out->keyColour = "0x0000FF";
    } else if (colour.size() == 7 && colour[0] == '#' &&
               std::all_of(colour.begin() + 1, colour.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        out->keyColour = "0x" + colour.substr(1);
    } else {
        *error = "unknown key colour '" + parts[0] + "': use key:green, key:blue or key:#RRGGBB";
        return false;
    }
    if (parts.size() > 3 || (parts.size() > 1 && !ParseFraction(parts[1], &out->similarity)) ||
        (parts.size() > 2 && !ParseFraction(parts[2], &out->blend))) {
        *error = "bad key '" + spec + "': key:COLOUR[,SIMILARITY[,BLEND]] with both from 0 to 1";
        return false;
    }
    if (out->similarity <= 0.0) {
        *error = "the key's similarity must be above 0";
        return false;
    }
    return true;
}

std::string FormatRate(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

// The weights add up to 1, so white stays 255; pure red gives 76.245, rounded to 76. The alpha
// byte is ignored.
std::uint8_t Luma(const std::uint8_t* p) {
    return static_cast<std::uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
}

// A matte read from frames: a matte clip, sequence or picture (its alpha when it has some, else its
// luma). Scaled to the input's size; when it ends first, its last frame holds. With times on both
// sides, each input frame takes the clip frame ffmpeg's fps filter would show at its time (the last
// one that starts before half a picture frame after it); without, frame for frame.
class FeedMatte : public MattedSource::Matte {
public:
    FeedMatte(std::unique_ptr<FrameSource> frames, const std::string& what, const SourceInfo& input)
        : clipInfo(frames->Info()), feed(std::move(frames), what), input(input) {
        timed = ByTime(input, clipInfo);
    }

    // Both clips have a clock of their own (a video's timestamps or rate; a sequence has none).
    static bool ByTime(const SourceInfo& input, const SourceInfo& clip) {
        return !input.endless && !clip.endless && input.fps > 0.0 && clip.fps > 0.0 && clip.frameCount > 0;
    }

    bool SkipTo(std::int64_t frame, FrameSource&, std::string* error) override {
        position = std::max<std::int64_t>(0, frame);
        pick = 0;
        const std::int64_t first = Wanted();
        haveFrame = false;
        readNext = first;
        return feed.SkipTo(first, error);
    }

    bool Next(const Image&, std::vector<std::uint8_t>* matte, std::string* error) override {
        const std::int64_t wanted = Wanted();
        ++position;
        const bool ends = !clipInfo.endless && clipInfo.frameCount > 0;
        while (!haveFrame || readNext <= wanted) {
            if (haveFrame && ends && readNext >= clipInfo.frameCount) break;
            if (!feed.Next(input.width, input.height, &frame, error)) return false;
            haveFrame = true;
            ++readNext;
            if (feed.Ended()) break;
        }
        if (!decided) {
            // Decided on the first frame, so a clip does not switch channels half way.
            for (size_t i = 3; i < frame.ByteSize() && !useAlpha; i += 4) useAlpha = frame.Data()[i] < 255;
            decided = true;
        }
        matte->resize(static_cast<size_t>(input.width) * input.height);
        for (size_t i = 0; i < matte->size(); ++i) {
            const std::uint8_t* p = frame.Data() + i * 4;
            (*matte)[i] = useAlpha ? p[3] : Luma(p);
        }
        return true;
    }

private:
    // The clip frame the input frame at `position` shows.
    std::int64_t Wanted() {
        if (!timed) return position;
        const double limit = input.SecondsAt(position) + 0.5 / input.fps - 1e-9;
        if (pick > 0 && clipInfo.SecondsAt(pick) >= limit) pick = 0;
        while (pick + 1 < clipInfo.frameCount && clipInfo.SecondsAt(pick + 1) < limit) ++pick;
        return pick;
    }

    SourceInfo clipInfo;
    InputFeed feed;
    SourceInfo input;
    bool timed = false;
    std::int64_t position = 0;  // the input frame the next Next() is for
    std::int64_t pick = 0;      // the clip frame last picked
    std::int64_t readNext = 0;  // the clip frame the feed reads next
    bool haveFrame = false;
    Image frame;
    bool decided = false;
    bool useAlpha = false;
};

// The difference from a clean plate. For a clip, the plate is the median of frames sampled evenly
// across the whole clip (or the frames the user names), whatever range is rendered: the first
// rendered frame already has its matte, --at gives the matte of a whole render, and a person who
// stands still is no part of it unless they stand for half the clip. Without an end (a camera)
// the plate is the median of the first frames and then follows the background slowly, at a rate
// per second.
class BackgroundMatte : public MattedSource::Matte {
public:
    // Learns from frames [from, to) of the input; to < 0 for an input without an end. Plates
    // learnt from a file are kept under cacheKey for the process: a contact sheet opens the same
    // clip once for each cell.
    BackgroundMatte(const MatteSettings& s, const SourceInfo& input, std::int64_t from, std::int64_t to, CleanPlate given,
                    std::string cacheKey)
        : settings(s), info(input), from(from), to(to), plate(std::move(given)), cacheKey(std::move(cacheKey)) {
        difference.threshold = s.threshold;
        difference.dropShadows = s.dropShadows;
        difference.clean = s.clean;
    }

    bool SkipTo(std::int64_t frame, FrameSource& input, std::string* error) override {
        position = std::max<std::int64_t>(0, frame);
        if (!plate.Empty() || to < 0) return true;
        static std::mutex cacheMutex;
        static std::map<std::string, CleanPlate> cache;
        if (!cacheKey.empty()) {
            std::lock_guard<std::mutex> lock(cacheMutex);
            const auto found = cache.find(cacheKey);
            if (found != cache.end()) {
                plate = found->second;
                return true;
            }
        }
        if (!Learn(input, error)) return false;
        if (!cacheKey.empty()) {
            std::lock_guard<std::mutex> lock(cacheMutex);
            cache[cacheKey] = plate;
        }
        return true;
    }

    bool Next(const Image& frame, std::vector<std::uint8_t>* matte, std::string* error) override {
        const std::int64_t index = position++;
        if (plate.Empty()) {
            // Without an end: nothing is matted while the first frames are learnt.
            learning.push_back(frame);
            matte->assign(static_cast<size_t>(frame.Width()) * frame.Height(), 0);
            if (static_cast<int>(learning.size()) < settings.learnFrames) return true;
            const bool built = BuildCleanPlate(learning, difference, &plate, error);
            learning.clear();
            return built;
        }
        const float tolerance = DifferenceTolerance(plate, settings.threshold);
        const PlateGain gain = EstimateGain(frame, plate, tolerance);
        DifferenceMatte(frame, plate, gain, difference, matte);
        if (to < 0) {
            // A minute to take in a change of the background, the same at any frame rate.
            const double dt = 1.0 / (info.fps > 0.0 ? info.fps : 30.0);
            UpdatePlate(frame, gain, *matte, static_cast<float>(1.0 - std::exp(-dt / 60.0)), &plate);
        }
        size_t covered = 0;
        for (std::uint8_t m : *matte) covered += m != 0;
        const double share = matte->empty() ? 0.0 : static_cast<double>(covered) / matte->size();
        if (share > 0.5 && !warned && warn) {
            warned = true;
            char text[64];
            std::snprintf(text, sizeof(text), "%.0f %% of frame %lld", 100.0 * share, static_cast<long long>(index));
            warn(std::string("the background matte covers ") + text +
                 ": the background itself may have changed there (a moved camera, a local light). Check it with "
                 "--matte-preview; --matte-plate FILE gives the empty background as a picture");
        }
        return true;
    }

private:
    bool Learn(FrameSource& input, std::string* error) {
        const std::int64_t span = to - from;
        // Samples are whole frames in memory: at most about half a gigabyte of them.
        const double frameBytes = 4.0 * std::max(1, info.width) * std::max(1, info.height);
        const std::int64_t fit = std::max<std::int64_t>(3, static_cast<std::int64_t>(512.0 * 1024 * 1024 / frameBytes));
        const std::int64_t n = std::min<std::int64_t>({settings.learnFrames, span, fit});
        std::vector<std::int64_t> wanted;
        for (std::int64_t i = 0; i < n; ++i) wanted.push_back(from + (2 * i + 1) * span / (2 * n));
        std::vector<Image> samples;
        Image picture;
        std::string why;
        if (span <= 4 * n) {
            // Close together: one pass over the range costs less than a seek for each.
            if (!input.SkipTo(from, error)) return false;
            size_t k = 0;
            for (std::int64_t i = from; i < to && k < wanted.size(); ++i) {
                if (!input.Next(&picture, &why)) break;
                if (i == wanted[k]) {
                    samples.push_back(picture);
                    ++k;
                }
            }
        } else {
            for (std::int64_t index : wanted) {
                if (!input.SkipTo(index, error)) return false;
                if (!input.Next(&picture, &why)) break;
                samples.push_back(picture);
            }
        }
        if (!why.empty()) {
            if (error) *error = why;
            return false;
        }
        if (samples.empty()) {
            if (error) *error = "--matte bg: the input gave no frames to learn the background from";
            return false;
        }
        if (!BuildCleanPlate(samples, difference, &plate, error)) return false;
        if (!settings.learnRange && plate.unsteadyShare > kMaxUnsteadyShare) {
            char share[32];
            std::snprintf(share, sizeof(share), "%.0f %%", 100.0 * plate.unsteadyShare);
            if (error)
                *error = std::string("--matte bg: the background is never still long enough to learn: over ") + share +
                         " of the frame, fewer than half of the " + std::to_string(samples.size()) +
                         " frames sampled across the clip agree (a moving camera, or people who never leave). Fix: "
                         "--matte-learn FROM-TO naming frames where the background is empty (e.g. 0f-40f or 2-5.5), "
                         "or --matte-plate FILE, a picture of the empty background";
            plate = CleanPlate();
            return false;
        }
        return true;
    }

    MatteSettings settings;
    SourceInfo info;
    DifferenceSettings difference;
    std::int64_t from = 0, to = -1;
    CleanPlate plate;
    std::string cacheKey;
    std::vector<Image> learning;
    std::int64_t position = 0;
    bool warned = false;
};

// The colour key of each input frame, from the frame itself, so it is in step with it whatever
// the timing; the despill touches the picture once its alpha is set.
class KeyMatte : public MattedSource::Matte {
public:
    explicit KeyMatte(const ColourKeySettings& s) : key(s) {}
    bool SkipTo(std::int64_t, FrameSource&, std::string*) override { return true; }
    bool Next(const Image& frame, std::vector<std::uint8_t>* matte, std::string*) override {
        key.Matte(frame, matte);
        return true;
    }
    void Finish(Image* frame) override { key.Despill(frame); }

private:
    ColourKey key;
};

// Frames [from, to) the plate is learnt from, as the settings name them; false with the message
// when the range is outside the clip.
bool LearnRange(const MatteSettings& s, const SourceInfo& in, std::int64_t* from, std::int64_t* to, std::string* error) {
    *from = 0;
    *to = in.frameCount;
    if (!s.learnRange) return true;
    if (s.learnInFrames) {
        *from = static_cast<std::int64_t>(s.learnFrom);
        *to = static_cast<std::int64_t>(s.learnTo) + 1;
    } else {
        std::int64_t i = 0;
        while (i < in.frameCount && in.SecondsAt(i) < s.learnFrom - 1e-6) ++i;
        *from = i;
        while (i < in.frameCount && in.SecondsAt(i) <= s.learnTo + 1e-6) ++i;
        *to = i;
    }
    *to = std::min(*to, in.frameCount);
    if (*from >= *to) {
        if (error)
            *error = "--matte-learn names no frame of the input, which has " + std::to_string(in.frameCount) +
                     " frames" + (in.fps > 0.0 ? " (" + FormatRate(in.EndSeconds()) + " s)" : std::string());
        return false;
    }
    return true;
}

}  // namespace

std::string MatteSettings::Describe() const {
    switch (kind) {
    case Kind::None: return "no matte";
    case Kind::Clip: return "the matte clip '" + clip + "'";
    case Kind::Key: return "a colour key on " + keyColour;
    case Kind::Background: return "background subtraction";
    }
    return "";
}

bool ParseMatte(const std::string& text, MatteSettings* out, std::string* error) {
    if (text.empty()) {
        *error = "--matte needs a matte clip, key:green, key:blue, key:#RRGGBB or bg";
        return false;
    }
    // Keywords in any case, as option values are elsewhere; a file of that very name still wins.
    const std::string lower = Lower(text);
    if (lower == "bg" && !(text != "bg" && FileExists(text))) {
        out->kind = MatteSettings::Kind::Background;
        return true;
    }
    if (lower.rfind("key:", 0) == 0 && !(text.rfind("key:", 0) != 0 && FileExists(text))) {
        out->kind = MatteSettings::Kind::Key;
        return ParseKey(text.substr(4), out, error);
    }
    out->kind = MatteSettings::Kind::Clip;
    out->clip = text;
    return true;
}

std::unique_ptr<MattedSource> MattedSource::Open(std::unique_ptr<FrameSource> input, const std::string& inputPath,
                                                 const MatteSettings& settings, std::vector<std::string>* notes,
                                                 std::string* error, bool* asked) {
    bool wrongRequest = false;
    if (!asked) asked = &wrongRequest;
    *asked = false;
    const int width = input->Info().width;
    const int height = input->Info().height;
    std::unique_ptr<Matte> matte;
    switch (settings.kind) {
    case MatteSettings::Kind::None:
        *asked = true;
        if (error) *error = "no matte source given";
        return nullptr;
    case MatteSettings::Kind::Clip: {
        SourceRequest request;
        request.source = settings.clip;
        request.width = width;
        request.height = height;
        OpenStatus status = OpenStatus::Ok;
        std::string why;
        std::unique_ptr<FrameSource> clip = OpenFrameSource(request, &status, &why);
        if (!clip) {
            *asked = status != OpenStatus::Failed;
            if (error) *error = "--matte: " + why;
            return nullptr;
        }
        const SourceInfo& c = clip->Info();
        if (c.width != width || c.height != height) {
            notes->push_back("the matte clip is " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                             "; it is scaled to the input's " + std::to_string(width) + "x" + std::to_string(height));
        }
        const SourceInfo& in = input->Info();
        if (FeedMatte::ByTime(in, c)) {
            if (std::fabs(c.fps - in.fps) > 0.01 * in.fps)
                notes->push_back("the matte clip runs at " + FormatRate(c.fps) + " fps, the input at " + FormatRate(in.fps) +
                                 ": each frame takes the matte frame of its time, as ffmpeg's fps filter picks them");
            if (in.frameCount > 0 && c.EndSeconds() < in.EndSeconds() - 0.5 / in.fps)
                notes->push_back("the matte clip ends at " + FormatRate(c.EndSeconds()) + " s, before the input (" +
                                 FormatRate(in.EndSeconds()) + " s): its last frame holds after that");
        } else {
            if (!c.endless && (c.fps > 0.0) != (in.fps > 0.0) && !in.endless)
                notes->push_back(std::string(c.fps > 0.0 ? "the input has no frame rate of its own: the matte clip's"
                                                         : "the matte clip has no frame rate of its own: its") +
                                 " frames are taken one for each input frame");
            if (!c.endless && c.frameCount > 0 && (in.endless || (in.frameCount > 0 && c.frameCount < in.frameCount)))
                notes->push_back("the matte clip has " + std::to_string(c.frameCount) + " frame" +
                                 (c.frameCount == 1 ? "" : "s") + ", fewer than the input: its last frame holds after that");
        }
        matte = std::make_unique<FeedMatte>(std::move(clip), "the matte clip", in);
        break;
    }
    case MatteSettings::Kind::Key: {
        if (DemoScene::IsDemoSource(inputPath) || inputPath.empty()) {
            *asked = true;
            if (error) *error = "--matte key: the colour key works on a video or picture file (or a sequence of them), not '" + inputPath + "'";
            return nullptr;
        }
        ColourKeySettings key;
        const unsigned long rgb = std::strtoul(settings.keyColour.c_str() + 2, nullptr, 16);
        key.colour[0] = static_cast<std::uint8_t>(rgb >> 16);
        key.colour[1] = static_cast<std::uint8_t>(rgb >> 8);
        key.colour[2] = static_cast<std::uint8_t>(rgb);
        key.measureScreen = settings.keyNamed;
        key.similarity = settings.similarity;
        key.blend = settings.blend;
        matte = std::make_unique<KeyMatte>(key);
        break;
    }
    case MatteSettings::Kind::Background: {
        const SourceInfo& in = input->Info();
        CleanPlate given;
        if (!settings.plate.empty()) {
            Image picture;
            std::string why;
            if (!ReadPicture(settings.plate, &picture, &why)) {
                *asked = true;
                if (error) *error = "--matte-plate: " + why;
                return nullptr;
            }
            given = PlateFromPicture(ScaleImage(picture, width, height));
            if (picture.Width() != width || picture.Height() != height)
                notes->push_back("the clean plate is " + std::to_string(picture.Width()) + "x" +
                                 std::to_string(picture.Height()) + "; it is scaled to the input's " +
                                 std::to_string(width) + "x" + std::to_string(height));
        }
        std::int64_t from = 0, to = -1;
        if (given.Empty() && !in.endless && in.frameCount > 0) {
            if (!LearnRange(settings, in, &from, &to, error)) {
                *asked = true;
                return nullptr;
            }
            if (!settings.learnRange && to - from < kMinPlateFrames) {
                *asked = true;
                if (error)
                    *error = "--matte bg: the input has only " + std::to_string(to - from) + " frame" +
                             (to - from == 1 ? "" : "s") + ", too few to learn the empty background from (at least " +
                             std::to_string(kMinPlateFrames) + "). Fix: --matte-plate FILE, a picture of the empty "
                             "background, or --matte-learn FROM-TO naming frames where it is empty";
                return nullptr;
            }
        }
        // Everything the plate depends on: the file as it is now, its size, the frames and the tolerance.
        std::string cacheKey;
        std::error_code ec;
        if (FileExists(inputPath) || FramePattern::Looks(inputPath)) {
            const auto stamp = FileExists(inputPath) ? std::filesystem::last_write_time(inputPath, ec).time_since_epoch().count() : 0;
            char key[160];
            std::snprintf(key, sizeof(key), "|%dx%d|%lld-%lld|%d|%.17g|%lld", width, height, static_cast<long long>(from),
                          static_cast<long long>(to), settings.learnFrames, settings.threshold, static_cast<long long>(stamp));
            cacheKey = inputPath + key;
        }
        matte = std::make_unique<BackgroundMatte>(settings, in, from, to, std::move(given), cacheKey);
        break;
    }
    }
    return std::unique_ptr<MattedSource>(new MattedSource(std::move(input), std::move(matte), settings.preview));
}

MattedSource::MattedSource(std::unique_ptr<FrameSource> in, std::unique_ptr<Matte> m, bool showMatte)
    : input(std::move(in)), matte(std::move(m)), preview(showMatte) {
    info = input->Info();
    info.description += preview ? ", its matte shown as grey" : ", with a matte";
}

bool MattedSource::SkipTo(std::int64_t frame, std::string* error) {
    // The matte goes first because the background model reads ahead on this same input; the second
    // SkipTo then sets the input to the wanted frame. The other order would leave it past the
    // learning frames.
    return matte->SkipTo(frame, *input, error) && input->SkipTo(frame, error);
}

bool MattedSource::Next(Image* out, std::string* error) {
    if (!input->Next(out, error)) return false;
    if (!matte->Next(*out, &mask, error)) return false;
    const size_t n = std::min(mask.size(), static_cast<size_t>(out->Width()) * out->Height());
    std::uint8_t* p = out->Data();
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (preview) {
            p[0] = p[1] = p[2] = mask[i];
            p[3] = 255;
        } else {
            p[3] = mask[i];
        }
    }
    if (!preview) matte->Finish(out);
    return true;
}
