/*
 * Gives footage an alpha channel from a second source. ParseMatte turns the option text into
 * MatteSettings, and MattedSource::Open builds the matching Matte: FeedMatte reads it from other
 * frames, BackgroundMatte computes it from the input's own. For each output frame
 * MattedSource::Next reads the input, hands that picture to the matte and writes the resulting
 * bytes into the alpha, or into grey for a preview. SkipTo has to come before the first Next,
 * since the background model learns there. The input and the matte advance one frame per call and
 * so stay in step.
 */
#include "hostkit/MatteSource.h"

#include "hostkit/DemoScene.h"
#include "hostkit/FramePattern.h"
#include "hostkit/InputFeed.h"
#include "hostkit/VideoIO.h"
#include "hostkit/VideoSource.h"

#ifdef FXHOST_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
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
    // Splits at every comma and keeps empty parts, so "green," yields a second, empty part that
    // ParseFraction refuses. There is always at least one part, which makes parts[0] valid below.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = spec.find(',', start);
        parts.push_back(spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string colour = Lower(parts[0]);
    if (colour == "green") {
        out->keyColour = "0x00FF00";
    } else if (colour == "blue") {
        out->keyColour = "0x0000FF";
    } else if (colour.size() == 7 && colour[0] == '#' &&
               std::all_of(colour.begin() + 1, colour.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        // The colour takes the 0x form that the chromakey filter string needs: "#00FF7F,0.3" gives
        // keyColour "0x00ff7f" and similarity 0.3, while blend keeps the value it had.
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
    // ParseFraction lets 0 through because it is a valid blend, so the similarity needs this extra
    // test.
    if (out->similarity <= 0.0) {
        *error = "the key's similarity must be above 0";
        return false;
    }
    return true;
}

// The weights add up to 1, so white stays 255; pure red gives 76.245, rounded to 76. The alpha
// byte is ignored.
std::uint8_t Luma(const std::uint8_t* p) {
    return static_cast<std::uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
}

// A matte read from frames: a matte clip, sequence or picture (its alpha when it has some, else its
// luma), or the input keyed by ffmpeg (its alpha). Scaled to the input's size; when it ends first,
// its last frame holds.
class FeedMatte : public MattedSource::Matte {
public:
    // Alpha is for the keyed input: if nothing keys out in its first frame, AlphaElseLuma would
    // see only opaque pixels and wrongly settle on luma for the whole clip.
    enum class Channel { AlphaElseLuma, Alpha };
    FeedMatte(std::unique_ptr<FrameSource> frames, const std::string& what, int width, int height, Channel channel)
        : feed(std::move(frames), what), width(width), height(height), channel(channel) {}

    // The matte has its own frames to skip in, so the input is left alone.
    bool SkipTo(std::int64_t frame, FrameSource&, std::string* error) override { return feed.SkipTo(frame, error); }

    bool Next(const Image&, std::vector<std::uint8_t>* matte, std::string* error) override {
        if (!feed.Next(width, height, &frame, error)) return false;
        if (!decided) {
            // Decided on the first frame, so a clip does not switch channels half way.
            useAlpha = channel == Channel::Alpha;
            for (size_t i = 3; i < frame.ByteSize() && !useAlpha; i += 4) useAlpha = frame.Data()[i] < 255;
            decided = true;
        }
        // One byte per pixel, row by row. The feed was asked for width x height, so pixel i starts
        // at byte i * 4 of the RGBA frame.
        matte->resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < matte->size(); ++i) {
            const std::uint8_t* p = frame.Data() + i * 4;
            (*matte)[i] = useAlpha ? p[3] : Luma(p);
        }
        return true;
    }

private:
    InputFeed feed;
    int width, height;
    Channel channel;
    Image frame;
    bool decided = false;
    bool useAlpha = false;
};

#ifdef FXHOST_HAVE_OPENCV
// OpenCV's Gaussian-mixture background model. It learns from the first frames before the first
// rendered one, then keeps learning slowly as the clip plays, so slow light changes stay background.
class BackgroundMatte : public MattedSource::Matte {
public:
    explicit BackgroundMatte(const MatteSettings& s) : settings(s) {}

    bool Create(std::string* error) {
        try {
            // The history is at least 500 frames, even when only 25 are used for learning.
            subtractor = cv::createBackgroundSubtractorMOG2(std::max(500, settings.learnFrames), settings.threshold,
                                                            settings.dropShadows);
        } catch (const cv::Exception& e) {
            if (error) *error = std::string("cannot create the background subtractor: ") + e.what();
            return false;
        }
        if (subtractor.empty()) {
            if (error) *error = "cannot create the background subtractor";
            return false;
        }
        return true;
    }

    // Trains the model on up to learnFrames pictures starting at frame itself, the same ones that
    // are rendered afterwards. This moves the input forward, so the caller has to position it
    // again. Later calls return at once and keep the trained model.
    bool SkipTo(std::int64_t frame, FrameSource& input, std::string* error) override {
        if (learned) return true;
        learned = true;
        if (!input.SkipTo(frame, error)) return false;
        Image picture;
        std::string why;
        // An input that ends early is no error: the model makes do with the frames it got. Only a
        // message in why tells a failed read from the end.
        for (int i = 0; i < settings.learnFrames && input.Next(&picture, &why); ++i) Subtract(picture, nullptr, -1.0);
        if (!why.empty()) {
            if (error) *error = why;
            return false;
        }
        return true;
    }

    bool Next(const Image& frame, std::vector<std::uint8_t>* matte, std::string* error) override {
        try {
            // Slowly from here on: someone who pauses for a few frames must not turn into background.
            Subtract(frame, matte, std::min(0.01, 1.0 / (10.0 * settings.learnFrames)));
        } catch (const cv::Exception& e) {
            if (error) *error = std::string("background subtraction failed: ") + e.what();
            return false;
        }
        return true;
    }

private:
    // learningRate -1: the model's own rate, fast while it has seen few frames.
    void Subtract(const Image& frame, std::vector<std::uint8_t>* matte, double learningRate) {
        // Wraps the frame's pixels without copying them; the const_cast is needed for the
        // constructor, and cvtColor only reads them.
        const cv::Mat rgba(frame.Height(), frame.Width(), CV_8UC4, const_cast<std::uint8_t*>(frame.Data()));
        cv::Mat rgb, mask;
        cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
        subtractor->apply(rgb, mask, learningRate);
        if (!matte) return;
        // Shadows come out as 127: they stay background unless shadow detection is off.
        cv::threshold(mask, mask, 200, 255, cv::THRESH_BINARY);
        // A clean of 1 gives a 3x3 kernel, 2 gives 5x5. Opening comes first so that specks are
        // gone before closing could join them to the subject.
        if (settings.clean > 0) {
            const int side = 2 * settings.clean + 1;
            const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side));
            cv::morphologyEx(mask, mask, cv::MORPH_OPEN, kernel);
            cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, kernel);
        }
        matte->assign(mask.datastart, mask.dataend);
    }

    // Holds its own copy, so the caller's settings need not outlive the matte.
    MatteSettings settings;
    cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor;
    bool learned = false;
};
#endif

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

bool BackgroundSubtractionAvailable() {
#ifdef FXHOST_HAVE_OPENCV
    return true;
#else
    return false;
#endif
}

// Only "bg" and the "key:" prefix are special, in lower case; any other text is taken as a clip's
// path and not checked here. The kind is set before the key is parsed, so after a false result
// *out may be partly filled.
bool ParseMatte(const std::string& text, MatteSettings* out, std::string* error) {
    if (text.empty()) {
        *error = "--matte needs a matte clip, key:green, key:blue, key:#RRGGBB or bg";
        return false;
    }
    if (text == "bg") {
        out->kind = MatteSettings::Kind::Background;
        return true;
    }
    if (text.rfind("key:", 0) == 0) {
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
    // Callers may leave asked out; pointing it at a local lets the code below write it without a
    // test.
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
        // Any status but Failed counts as a mistake in the request, such as a wrong path, rather
        // than a failure to do the work.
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
        // An endless clip cannot run out, and unknown lengths give no note. A 50-frame clip on a
        // 200-frame or endless input does.
        if (!c.endless && c.frameCount > 0 && (in.endless || (in.frameCount > 0 && c.frameCount < in.frameCount))) {
            notes->push_back("the matte clip has " + std::to_string(c.frameCount) + " frame" +
                             (c.frameCount == 1 ? "" : "s") + ", fewer than the input: its last frame holds after that");
        }
        matte = std::make_unique<FeedMatte>(std::move(clip), "the matte clip", width, height,
                                            FeedMatte::Channel::AlphaElseLuma);
        break;
    }
    case MatteSettings::Kind::Key: {
        if (DemoScene::IsDemoSource(inputPath) || FramePattern::Looks(inputPath) || inputPath.empty()) {
            *asked = true;
            if (error) *error = "--matte key: the colour key works on a video or picture file, not '" + inputPath + "'";
            return nullptr;
        }
        VideoProbe probe;
        std::string why;
        if (!ProbeVideo(inputPath, &probe, &why, false)) {
            if (error) *error = "--matte key: " + why;
            return nullptr;
        }
        // Decodes the input's file a second time, through the filter. Only its alpha is used; the
        // colours still come from input, so the filter does not alter them.
        auto keyed = std::make_unique<VideoSource>(inputPath, probe);
        char filter[160];
        std::snprintf(filter, sizeof(filter), "chromakey=color=%s:similarity=%.4g:blend=%.4g",
                      settings.keyColour.c_str(), settings.similarity, settings.blend);
        keyed->SetFilter(filter);
        matte = std::make_unique<FeedMatte>(std::move(keyed), "the colour key", width, height, FeedMatte::Channel::Alpha);
        break;
    }
    case MatteSettings::Kind::Background: {
#ifdef FXHOST_HAVE_OPENCV
        auto background = std::make_unique<BackgroundMatte>(settings);
        // Create has already filled error, so the null result needs no message of its own.
        if (!background->Create(error)) return nullptr;
        matte = std::move(background);
#else
        *asked = true;
        if (error) *error = "--matte bg: this fxhost was built without OpenCV, which the background subtraction needs";
        return nullptr;
#endif
        break;
    }
    }
    // The constructor is private, which make_unique cannot reach, hence the plain new.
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
    // The matte sees the picture before its alpha is changed below. A false from either side ends
    // the frame, and *out may then hold a picture without its matte.
    if (!matte->Next(*out, &mask, error)) return false;
    // The smaller of the two sizes bounds the loop, so neither the mask nor the picture is overrun
    // if they differ.
    const size_t n = std::min(mask.size(), static_cast<size_t>(out->Width()) * out->Height());
    std::uint8_t* p = out->Data();
    for (size_t i = 0; i < n; ++i, p += 4) {
        if (preview) {
            p[0] = p[1] = p[2] = mask[i];
            p[3] = 255;
        } else {
            // The colours are not multiplied by the new alpha, which keeps it straight.
            p[3] = mask[i];
        }
    }
    return true;
}
