#pragma once

#include "hostkit/FrameSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where the alpha of footage without one comes from (--matte):
//   a matte clip, sequence or picture beside the footage: its alpha where it has one, else its luma,
//     the frame of each picture frame's time;
//   key:green, key:blue or key:#RRGGBB[,SIMILARITY[,BLEND]]: a colour-difference key with despill;
//   bg: the difference from a clean plate, the median of frames sampled across the whole clip.
struct MatteSettings {
    enum class Kind { None, Clip, Key, Background };
    Kind kind = Kind::None;
    std::string clip;
    std::string keyColour;    // "0x00FF00"
    bool keyNamed = false;     // key:green or key:blue, not a sampled colour
    double similarity = 0.25;  // chromakey: how far from the key colour still keys out
    double blend = 0.05;       // chromakey: the soft edge beyond it
    // Background subtraction.
    int learnFrames = 25;      // frames sampled for the clean plate
    // Where the plate is learnt from: the whole clip, or the frames the user names as empty
    // (learnFrom to learnTo inclusive, frames or seconds).
    bool learnRange = false;
    bool learnInFrames = true;
    double learnFrom = 0.0, learnTo = 0.0;
    std::string plate;         // a picture of the empty background instead of learning one
    double threshold = 16.0;   // squared distance to the plate, in units of the clip's noise, that counts as the person
    bool dropShadows = true;   // shadows the subject casts stay background
    int clean = 1;             // radius of the opening and closing that remove specks and fill holes
    bool preview = false;      // the job shows the matte as grey instead of running the plugin

    bool Active() const { return kind != Kind::None; }
    // "a matte clip 'm.mp4'", "a green key", "background subtraction": for messages.
    std::string Describe() const;
};

// Reads the --matte text; false with a message naming what is wrong.
bool ParseMatte(const std::string& text, MatteSettings* out, std::string* error);
// Fewest frames a clean plate is learnt from when the user names none.
constexpr int kMinPlateFrames = 5;
// Share of the frame where the samples disagree beyond which the background counts as never empty.
constexpr double kMaxUnsteadyShare = 0.3;

// The input's frames with the matte as their alpha (straight, as every source hands frames), or in
// preview the matte itself as opaque grey. The matte follows the input's frames and their times, so
// a resampling put after it keeps the two in step.
class MattedSource : public FrameSource {
public:
    class Matte {
    public:
        virtual ~Matte() = default;
        virtual bool SkipTo(std::int64_t frame, FrameSource& input, std::string* error) = 0;
        // The matte of this input frame, width x height bytes.
        virtual bool Next(const Image& frame, std::vector<std::uint8_t>* matte, std::string* error) = 0;
        // A last touch to the picture once its alpha is set (a key's despill).
        virtual void Finish(Image*) {}
        void SetWarn(std::function<void(const std::string&)> w) { warn = std::move(w); }

    protected:
        std::function<void(const std::string&)> warn;
    };

    // Opens the matte for input (which it then owns). inputPath is the file the input reads, for
    // the key; notes collects what the user should be told (a scaled matte clip, ...). Null with
    // the error when the matte cannot be made; *asked tells a mistake in what was asked (a missing
    // file, a key on a demo scene) from a failure to make it.
    static std::unique_ptr<MattedSource> Open(std::unique_ptr<FrameSource> input, const std::string& inputPath,
                                              const MatteSettings& settings, std::vector<std::string>* notes,
                                              std::string* error, bool* asked = nullptr);

    bool SkipTo(std::int64_t frame, std::string* error) override;
    bool Next(Image* out, std::string* error) override;
    const FrameSource& Input() const { return *input; }
    // Where warnings found while playing go (a matte that floods the frame); none by default.
    void SetWarn(std::function<void(const std::string&)> warn) { matte->SetWarn(std::move(warn)); }

private:
    MattedSource(std::unique_ptr<FrameSource> input, std::unique_ptr<Matte> matte, bool preview);

    std::unique_ptr<FrameSource> input;
    std::unique_ptr<Matte> matte;
    bool preview = false;
    std::vector<std::uint8_t> mask;
};
