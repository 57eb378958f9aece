#include "RenderCommand.h"

#include "CliSupport.h"
#include "FrameLoop.h"
#include "JobSupport.h"
#include "OutputGuard.h"
#include "hostkit/AsyncReadback.h"
#include "hostkit/DemoScene.h"
#include "hostkit/EffectChain.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/InputFeed.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"
#include "hostkit/PrefetchSource.h"
#include "hostkit/Progress.h"
#include "hostkit/ResampledSource.h"
#include "hostkit/SafeOutput.h"
#include "hostkit/SinkThread.h"
#include "hostkit/VideoIO.h"
#include "hostkit/VideoSink.h"
#include "hostkit/VideoProbe.h"
#include "hostkit/VideoSource.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

const char* const kInputHelp =
    "Input: a picture (PNG, JPEG, TIFF, WebP, BMP), a numbered sequence of them (frames/%04d.png), a video file "
    "ffmpeg can decode, or a built-in scene: demo:figure (a moving figure with an alpha matte), demo:stage (the "
    "same figure on a textured stage, opaque: footage for --matte person) or demo:still (colour, skin tones, grey "
    "ramps, fine detail)";

namespace {

constexpr int kMaxSide = 16384;
constexpr int kMaxFrames = 1000000;
constexpr int kMaxPad = 4096;
constexpr std::int64_t kMaxNumber = 999999999;

// The command line, checked and turned into values.
struct RenderPlan {
    int width = 0, height = 0;  // 0: the input's size
    VideoCodec codec = VideoCodec::H264;
    OutputKind outputKind = OutputKind::Picture;
    TimeOrFrames start, duration;
    bool startGiven = false, durationGiven = false;
    EncodeSettings encode;
    MatteSettings matte;
    TimeOrFrames preroll;
    bool prerollGiven = false;
    std::int64_t outFirstNumber = 0;
    bool numberBySource = false, numberGiven = false;
};

// Long enough for the motion reveal, the inertia's swing and a pile of debris to reach the state a
// whole render has (measured at 30 fps: after 3 s a range still differs by 1.8 levels, after 5 s by 0.06).
constexpr double kDefaultPrerollSeconds = 5.0;

int CheckOutput(const RenderOptions& o, RenderPlan* plan) {
    if (o.output.empty()) return Fail(kExitUsage, "--out needs a file name");
    // A sequence is a folder of files: its folder is made, as a render farm's parts expect.
    if (!ParentFolderExists(o.output) && ClassifyOutput(o.output) == OutputKind::PictureSequence &&
        FramePattern::Looks(o.output)) {
        const std::filesystem::path folder = std::filesystem::path(o.output).parent_path();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return Fail(kExitUsage, "cannot make the folder '" + folder.string() + "' for --out: " + ec.message());
        Note("made the folder '" + folder.string() + "' for the sequence");
    }
    if (!ParentFolderExists(o.output)) return Fail(kExitUsage, "folder for --out does not exist: " + o.output);
    if (IsFolder(o.output)) return Fail(kExitUsage, "--out names a folder, not a file: " + o.output);
    std::string error;
    plan->outputKind = ClassifyOutput(o.output);
    if (plan->outputKind == OutputKind::PictureSequence) {
        FramePattern pattern;
        if (!FramePattern::Parse(o.output, &pattern, &error)) return Fail(kExitUsage, error);
        if (o.outStartNumber.empty() && o.startNumber < 0 && !MayWriteOutput(pattern.At(0), o.overwrite, &error))
            return Fail(kExitUsage, error);
    } else if (!MayWriteOutput(o.output, o.overwrite, &error)) {
        return Fail(kExitUsage, error);
    }
    const bool encoding = !o.codec.empty() || o.crf >= 0 || !o.bitrate.empty() || !o.encoderPreset.empty() ||
                          !o.pixFmt.empty() || !o.ffmpegArgs.empty();
    if (!o.outStartNumber.empty() || (o.startNumber >= 0 && !FramePattern::Looks(o.input))) {
        if (plan->outputKind != OutputKind::PictureSequence)
            return Fail(kExitUsage, std::string(o.outStartNumber.empty() ? "--start-number" : "--out-start-number") +
                                        " numbers an output sequence: --out must be a pattern such as frames/%04d.png");
        plan->numberGiven = true;
        if (o.outStartNumber == "source") {
            plan->numberBySource = true;
        } else if (!o.outStartNumber.empty()) {
            TimeOrFrames number;
            std::string text = o.outStartNumber + "f";
            if (!ParseTimeOrFrames(text, &number) || !number.InFrames() || number.frames < 0 || number.frames > kMaxNumber)
                return Fail(kExitUsage, "bad --out-start-number '" + o.outStartNumber +
                                            "': a whole number from 0, or 'source' to number by the frame shown");
            plan->outFirstNumber = number.frames;
        } else {
            plan->outFirstNumber = o.startNumber;
        }
    }
    if (plan->outputKind != OutputKind::Video) {
        if (encoding) return Fail(kExitUsage, "--codec applies to video outputs, not pictures (as do the encoding options)");
        return kExitOk;
    }
    if (!o.at.empty()) return Fail(kExitUsage, "--at renders one frame: --out must be a .png or .tif picture");
    const std::string ext = FileExtension(o.output);
    if (!IsVideoExtension(ext)) {
        return Fail(kExitUsage, "cannot tell what to write for --out '" + o.output +
                                    "': use .png or .tif, a numbered pattern such as frames/%04d.png, or a video "
                                    "(.mp4, .mov, .mkv, .webm)");
    }
    plan->codec = DefaultCodecFor(ext);
    if (!o.codec.empty() && !ParseVideoCodec(o.codec, &plan->codec, &error)) return Fail(kExitUsage, error);
    const std::string mismatch = CheckCodecContainer(plan->codec, ext);
    if (!mismatch.empty()) return Fail(kExitUsage, mismatch);
    const VideoCodecInfo& info = CodecInfo(plan->codec);
    if (!info.rateControl && (o.crf >= 0 || !o.bitrate.empty()))
        return Fail(kExitUsage, std::string("--crf and --bitrate apply to h264, h265 and vp9, not ") + info.name);
    if (o.crf > 63) return Fail(kExitUsage, "--crf must be between 0 and 63");
    if (!o.encoderPreset.empty() && plan->codec != VideoCodec::H264 && plan->codec != VideoCodec::H265)
        return Fail(kExitUsage, "--encoder-preset applies to h264 and h265");
    plan->encode.crf = o.crf;
    plan->encode.bitrate = o.bitrate;
    plan->encode.speedPreset = o.encoderPreset;
    plan->encode.pixelFormat = o.pixFmt;
    if (!SplitArguments(o.ffmpegArgs, &plan->encode.extraArgs, &error)) return Fail(kExitUsage, error);
    return kExitOk;
}

int CheckRange(const RenderOptions& o, RenderPlan* plan) {
    if (!o.preroll.empty()) {
        if (!ParseTimeOrFrames(o.preroll, &plan->preroll) ||
            (plan->preroll.InFrames() ? plan->preroll.frames < 0 : plan->preroll.seconds < 0.0))
            return Fail(kExitUsage, "bad --preroll '" + o.preroll + "': seconds (3, 0 for none) or frames (90f)");
        plan->prerollGiven = true;
    }
    if (!o.at.empty()) {
        if (!o.start.empty() || !o.duration.empty() || o.framesGiven)
            return Fail(kExitUsage, "--at renders one frame: leave out --start, --duration and --frames");
        if (!ParseTimeOrFrames(o.at, &plan->start)) return Fail(kExitUsage, "bad --at '" + o.at + "': " + "seconds (2.5, 1:02.5) or frames (75f)");
        plan->startGiven = true;
        return kExitOk;
    }
    if (!o.start.empty()) {
        if (!ParseTimeOrFrames(o.start, &plan->start))
            return Fail(kExitUsage, "bad --start '" + o.start + "': seconds (2.5, 1:02.5) or frames (75f)");
        plan->startGiven = true;
    }
    if (!o.duration.empty()) {
        if (o.framesGiven) return Fail(kExitUsage, "give --frames or --duration, not both");
        if (!ParseTimeOrFrames(o.duration, &plan->duration) ||
            (plan->duration.InFrames() ? plan->duration.frames < 1 : plan->duration.seconds <= 0.0))
            return Fail(kExitUsage, "bad --duration '" + o.duration + "': a positive number of seconds or frames (75f)");
        plan->durationGiven = true;
    }
    return kExitOk;
}

int CheckOptions(const RenderOptions& o, RenderPlan* plan) {
    std::string error;
    if (!o.size.empty() && !ParseSize(o.size, kMaxSide, &plan->width, &plan->height, &error, true))
        return Fail(kExitUsage, error);
    if (o.input.empty()) FitSize(kGeneratorWidth, kGeneratorHeight, &plan->width, &plan->height);
    if (o.framesGiven && (o.frames < 1 || o.frames > kMaxFrames))
        return Fail(kExitUsage, "--frames must be between 1 and " + std::to_string(kMaxFrames));
    if (const int status = CheckClockOptions(o.fps, o.bpm, o.time); status != kExitOk) return status;
    if (o.pad < 0 || o.pad > kMaxPad) return Fail(kExitUsage, "--pad must be between 0 and " + std::to_string(kMaxPad));
    for (const EffectSpec& effect : o.chain)
        if (!FileExists(effect.plugin)) return Fail(kExitUsage, "plugin file not found: " + effect.plugin);
    if (o.input.empty() && !PluginTakesNoInput(o.chain.front().plugin))
        return Fail(kExitUsage, "--in needs a file name or a demo scene (only a generator renders without one)");
    if (const int status = CheckRange(o, plan); status != kExitOk) return status;
    if (const int status = CheckSavePresetTarget(o.host.savePreset, o.overwrite); status != kExitOk) return status;
    if (const int status = CheckMatteOptions(o.matte, &plan->matte); status != kExitOk) return status;
    return CheckOutput(o, plan);
}

// Nothing the job writes may replace what it reads, nor another of its outputs.
int CheckNotTheInput(const RenderOptions& o, const RenderPlan& plan) {
    auto file = [](const std::string& path) { return DemoScene::IsDemoSource(path) ? std::string() : path; };
    std::vector<NamedFile> reads = {
        {"--in", file(o.input)},
        {"--in2", file(o.host.input2)},
        {"--matte", plan.matte.kind == MatteSettings::Kind::Clip ? plan.matte.clip : std::string()}};
    for (const EffectSpec& effect : o.chain) reads.push_back({"--preset", effect.preset});
    return CheckWritesSpareReads(reads, {{"--out", o.output}, {"--save-preset", o.host.savePreset}});
}

// The first frame index at or after a point of the clip.
std::int64_t FrameAt(const SourceInfo& info, const TimeOrFrames& t, double fps) {
    // A frame number is taken as it is, even past the end; RunRender compares the result with
    // frameCount.
    if (t.InFrames()) return t.frames;
    // With timestamps the answer is searched for, since the spacing may be uneven: for frames at
    // 0, 0.04 and 0.10 s, a start of 0.05 s gives index 2. The 1e-6 keeps a frame that lies on the
    // asked time from being skipped through rounding. A time after the last frame gives the size
    // of the list.
    if (!info.timestamps.empty()) {
        std::int64_t i = 0;
        while (i < static_cast<std::int64_t>(info.timestamps.size()) && info.SecondsAt(i) < t.seconds - 1e-6) ++i;
        return i;
    }
    // At 30 fps, 2.5 s gives exactly 75 and 2.51 s gives 75.3, so 76. Without the small
    // subtraction, a product of 75.0000001 would also become 76.
    return static_cast<std::int64_t>(std::ceil(t.seconds * fps - 1e-6));
}

// How many frames to render.
std::int64_t FrameCount(const RenderOptions& o, const RenderPlan& plan, const SourceInfo& info, const Preset& preset,
                        double fps, std::int64_t startFrame) {
    if (o.framesGiven) return o.frames;
    if (!o.at.empty()) return 1;
    if (plan.durationGiven) {
        if (plan.duration.InFrames()) return plan.duration.frames;
        if (!info.timestamps.empty() && !o.fpsGiven) {
            const double end = info.SecondsAt(startFrame) + plan.duration.seconds;
            std::int64_t n = 0;
            while (startFrame + n < static_cast<std::int64_t>(info.timestamps.size()) &&
                   info.SecondsAt(startFrame + n) < end - 1e-6)
                ++n;
            return std::max<std::int64_t>(1, n);
        }
        return std::max<std::int64_t>(1, std::llround(plan.duration.seconds * fps));
    }
    if (plan.outputKind == OutputKind::Picture) return 1;
    if (!info.endless && info.frameCount > 0) return std::max<std::int64_t>(1, info.frameCount - startFrame);
    if (preset.HasKeyframes()) return preset.LastKeyframe() + 1;
    if (o.input == DemoScene::Name(DemoScene::Kind::Figure) || o.input == DemoScene::Name(DemoScene::Kind::Stage))
        return static_cast<std::int64_t>(std::llround(DemoScene::kFigureLoopSeconds * fps));
    // A still picture into a video: one second of it.
    return std::max<std::int64_t>(1, std::llround(fps));
}

// A video whose header declares frames that are not in the file (it was cut short): an error when
// the job wants them (the whole clip, or a range past what can be read), a warning with
// --allow-missing.
int CheckReadable(const RenderOptions& o, const RenderPlan& plan, const VideoSource* video, std::int64_t startFrame,
                  std::int64_t frames) {
    if (!video || video->Probe().unreadableFrames <= 0) return kExitOk;
    const VideoProbe& probe = video->Probe();
    const std::int64_t readable = video->Info().frameCount;
    const bool wholeClip = !o.framesGiven && !plan.durationGiven && o.at.empty();
    if (!wholeClip && (o.fpsGiven || startFrame + frames <= readable)) return kExitOk;
    const std::string text = "'" + o.input + "' declares " + std::to_string(probe.declaredFrames) + " frames, of which " +
                             std::to_string(readable) + " can be read: " + std::to_string(probe.unreadableFrames) +
                             " frame" + (probe.unreadableFrames == 1 ? "" : "s") + " could not be read" +
                             (probe.readProblem.empty() ? " (the file ends early; ffmpeg gave no reason)"
                                                        : "; ffmpeg said:\n" + probe.readProblem);
    if (o.allowMissing) {
        Warn(text);
        return kExitOk;
    }
    return Fail(kExitRuntime, text + "\n(--allow-missing renders what can be read)");
}

// Three significant digits for messages: a factor of 3 prints as "3" and one third as "0.333".
std::string FormatFactor(double factor) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.3g", factor);
    return buf;
}

std::string FormatRate(double fps) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6g", fps);
    return buf;
}

// What ffmpeg options of the user's do with the sound: "-an", the codec of -c:a (or its other
// spellings), or nothing; the last one given counts, as in ffmpeg.
std::string AudioChoiceIn(const std::vector<std::string>& args) {
    std::string choice;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-an") choice = "-an";
        if ((args[i] == "-c:a" || args[i] == "-codec:a" || args[i] == "-acodec") && i + 1 < args.size())
            choice = args[++i];
    }
    return choice;
}

// The most the pre-roll may take: --preroll, else the default, which the settings may then drop.
std::int64_t PrerollFrames(const RenderPlan& plan, double fps) {
    if (!plan.prerollGiven) return static_cast<std::int64_t>(std::ceil(kDefaultPrerollSeconds * fps - 1e-6));
    if (plan.preroll.InFrames()) return plan.preroll.frames;
    return static_cast<std::int64_t>(std::ceil(std::min(plan.preroll.seconds, 1e6) * fps - 1e-6));
}

// Frames each hand-over queue may hold: up to `most`, fewer for big pictures, so that an 8K job
// does not hold a dozen 130 MB frames in flight.
size_t QueueDepth(int width, int height, size_t most) {
    // The byte budget for one queue, at 4 bytes a pixel. A 1920x1080 frame takes about 8.3 MB, so
    // 12 would fit and `most` decides; a 7680x4320 frame takes about 133 MB, the division gives 0,
    // and the clamp raises it to 1 because a queue must hold something. The max calls keep the
    // divisor above zero.
    constexpr double kQueueBytes = 96.0 * 1024 * 1024;
    const double frameBytes = 4.0 * std::max(1, width) * std::max(1, height);
    return std::clamp<size_t>(static_cast<size_t>(kQueueBytes / frameBytes), 1, most);
}

// A speed factor beyond these is a slip (a frame rate typed where a factor is meant).
constexpr double kMinRetime = 0.01;
constexpr double kMaxRetime = 100.0;
// Above this a speed change keeps every frame at a rate few players or screens show.
constexpr double kMostPlayedRate = 240.0;

// ffmpeg's atempo takes factors from 0.5 to 2 in each stage; beyond this the sound is left out.
constexpr double kMaxTempo = 16.0;

// The input's timing, audio and tags that go along to a video output, with a word to the user
// about what changes. info is the clock the frames are rendered on (the input's own, or the
// resampled one of --fps); video is the file underneath.
void CarryFromInput(const RenderOptions& o, const VideoSource* video, const SourceInfo& info, std::int64_t startFrame,
                    std::int64_t frames, double fps, SinkRequest* sink) {
    // Null when the input is not a video file: pictures, demo scenes and blank frames have no
    // sound, tags or timing to pass on.
    if (!video) return;
    const VideoProbe& probe = video->Probe();
    // own is the file's clock before any resampling, info the clock of the rendered frames.
    // Without --fps or --retime they describe the same timing.
    const SourceInfo& own = video->Info();
    if (probe.bitDepth > 8 || probe.Hdr())
        Warn("the input is " + std::string(probe.Hdr() ? "HDR" : std::to_string(probe.bitDepth) + "-bit") +
             " (" + probe.pixelFormat + "); the effect works in 8-bit SDR, so the output is 8-bit" +
             (probe.Hdr() ? " with the input's tags, not tone-mapped" : ""));
    if (probe.rotation != 0)
        Note("the input's " + std::to_string(probe.rotation) + " degree rotation is applied: the output is stored upright");
    // The notes above and just below concern picture outputs as well; everything after the return
    // is for video only.
    const bool video_out = ClassifyOutput(o.output) == OutputKind::Video;
    if (probe.hasAudio && !video_out) Note("the input's audio is left out: pictures have no sound");
    if (!video_out) return;
    CarriedStreams& c = sink->carried;
    c.sarNum = probe.sarNum;
    c.sarDen = probe.sarDen;
    c.colourPrimaries = probe.colourPrimaries;
    c.colourTransfer = probe.colourTransfer;
    c.colourSpace = probe.colourSpace;
    c.colourRange = probe.colourRange;
    // RunRender makes the same test for the host clock. The two must stay alike, or the times
    // shown to the plugin would drift from the times stored in the output.
    const bool ownClock = !info.timestamps.empty() && !o.fpsGiven;
    if (ownClock && info.variableRate) {
        // Subtracting the first rendered frame's timestamp makes the output begin at 0: stamps 0,
        // 3003, 6006 with a start at frame 1 become 0, 3003. The index is held to the last entry,
        // so a start beyond the list cannot read outside it.
        const std::int64_t base = info.timestamps[static_cast<size_t>(std::min<std::int64_t>(startFrame, info.timestamps.size() - 1))];
        for (std::int64_t i = startFrame; i < startFrame + frames && i < static_cast<std::int64_t>(info.timestamps.size()); ++i)
            sink->timestamps.push_back(info.timestamps[static_cast<size_t>(i)] - base);
        // The timestamps stay in the input's ticks, so its time base has to travel with them.
        sink->timeBaseNum = info.timeBaseNum;
        sink->timeBaseDen = info.timeBaseDen;
    } else if (own.variableRate) {
        Note("the input has a variable frame rate; " + std::string(o.retimeGiven ? "--retime" : "--fps") +
             " gives the output a constant one");
    }
    if (!probe.hasAudio) return;
    if (o.noAudio) {
        Note("the input's audio is left out (--no-audio)");
        return;
    }
    // The sound runs from the first rendered frame to the end of the last one: with a variable
    // rate that is the last frame's own end, not frames / the average rate.
    const SourceInfo& sound = o.retimeGiven ? own : info;
    // A name in audioFrom is what marks the output as having sound. RunRender tests it before it
    // speaks of audio, and the tempo limit below clears it again.
    c.audioFrom = o.input;
    c.audioCodec = probe.audioCodec;
    // With --retime, frame numbers count the input's own frames, so the sound range is read from
    // the file's clock. Otherwise info is used, where under --fps the numbers belong to the
    // resampled frames.
    c.audioStart = sound.SecondsAt(startFrame);
    const std::int64_t stop = startFrame + frames;
    // The end is where the first frame not rendered would begin, or the end of the input if the
    // range reaches it. For 250 frames at 25 fps, starting at 50 and rendering 100, stop is 150,
    // the end 6 s, the start 2 s and the duration 4 s. Without a known frame count only frames /
    // fps is left.
    const double end = sound.frameCount <= 0 ? c.audioStart + static_cast<double>(frames) / fps
                       : stop >= sound.frameCount ? sound.EndSeconds()
                                                  : sound.SecondsAt(stop);
    c.audioDuration = std::max(0.0, end - c.audioStart);
    // True when the range leaves out something at either end. It takes part in the choice between
    // copying the audio stream and encoding it again.
    c.audioCut = startFrame > 0 || (sound.frameCount > 0 && startFrame + frames < sound.frameCount);
    if (!o.retimeGiven) return;
    // A speed change: the sound follows the picture, faster or slower, so the two stay together.
    const double pictureSeconds = static_cast<double>(frames) / fps;
    // Sound length divided by picture length: 300 frames of 10 fps footage hold 30 s of sound and
    // last 10 s at --retime 30, so the tempo is 3. No picture time at all would divide by zero,
    // hence the fallback to 1.
    const double tempo = pictureSeconds > 0.0 ? c.audioDuration / pictureSeconds : 1.0;
    if (tempo > kMaxTempo || tempo < 1.0 / kMaxTempo) {
        c.audioFrom.clear();
        Note("--retime plays the input " + FormatFactor(tempo) + " times as fast; its sound is left out");
        return;
    }
    // A tempo of 1 within rounding leaves audioTempo and audioCut alone, so sound that needs no
    // change is not encoded again on that account.
    if (std::fabs(tempo - 1.0) > 1e-6) {
        c.audioTempo = tempo;
        c.audioCut = true;  // re-encoded either way
        Note("--retime plays the input " + FormatFactor(tempo) + " times as fast; the sound is " +
             (tempo > 1.0 ? "sped up" : "slowed down") + " to match (ffmpeg atempo, pitch kept)");
    }
}

SinkRequest MakeSinkRequest(const RenderOptions& o, const RenderPlan& plan, int width, int height, double fps,
                            std::int64_t startFrame) {
    SinkRequest r;
    r.firstNumber = plan.numberBySource ? startFrame : plan.outFirstNumber;
    r.partOfLonger = plan.numberGiven;
    r.path = o.output;
    r.codec = plan.codec;
    r.width = width;
    r.height = height;
    r.fps = fps;
    r.overwrite = o.overwrite;
    r.encode = plan.encode;
    return r;
}

// --matte-preview: the matte as grey, straight from the input to the output, with the input's
// timing and sound, so it can be tuned without waiting for the plugin.
int WriteMattePreview(const RenderOptions& o, const RenderPlan& plan, FrameSource& source, Image picture,
                      const VideoSource* video, std::int64_t startFrame, int width, int height, double fps) {
    const SourceInfo& info = source.Info();
    const std::int64_t frames = FrameCount(o, plan, info, Preset(), fps, startFrame);
    SinkRequest request = MakeSinkRequest(o, plan, width, height, fps, startFrame);
    CarryFromInput(o, video, info, startFrame, frames, fps, &request);
    std::string error;
    std::unique_ptr<FrameSink> sink = OpenFrameSink(request, &error);
    if (!sink) return Fail(ClassifyOutput(o.output) == OutputKind::Video ? kExitRuntime : kExitUsage, error);
    std::int64_t done = 0;
    for (; done < frames; ++done) {
        if (done > 0 && !source.Next(&picture, &error)) {
            if (!error.empty()) return Fail(kExitRuntime, error);
            break;
        }
        // Grey and opaque: straight and premultiplied are the same picture.
        if (!sink->Write(ScaleImage(picture, width, height), &error)) return Fail(kExitRuntime, error);
        if (Interrupted()) {
            sink->Abort();
            Fail(kExitInterrupted, "interrupted; nothing was written");
            return kExitInterrupted;
        }
    }
    if (!sink->Finish(&error)) return Fail(kExitRuntime, error);
    std::printf("wrote %s (the matte of %lld frame%s as grey)\n", sink->Describe().c_str(), static_cast<long long>(done),
                done == 1 ? "" : "s");
    return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, RenderOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "render",
        "Run a plugin over a picture, a sequence, a video or a demo scene and write a picture, a sequence or a video");
    AddPluginOption(cmd, o.plugin);
    AddChainOption(cmd);
    AddInputOptions(cmd, o.host, kInputHelp);
    cmd->add_option("--out", o.output,
                    "Output: OUT.png or OUT.tif (the last frame, straight alpha), a numbered sequence "
                    "(frames/%04d.png or .tif, numbered from 0 or --out-start-number; its folder is made), or a video (.mp4, .mov, .mkv, .webm; encoded by "
                    "ffmpeg). An existing output is kept unless -y is given")
        ->required();
    cmd->add_option("--size", o.size,
                    "Output size WxH or W:H (default: the input's size; also the demo scene's size); -1 for one side "
                    "keeps the input's aspect, -2 also makes that side even (1280:-1, -2x720), as ffmpeg's scale does");
    cmd->add_option_function<int>(
           "--frames",
           [&o](const int& v) {
               o.frames = v;
               o.framesGiven = true;
           },
           "Frames to render (default: the whole input for a video or sequence output, one 5 s loop of "
           "demo:figure, up to the last keyframe, else 1 s; 1 for a picture output, which keeps the last frame)")
        ->type_name("INT");
    cmd->add_option_function<double>(
           "--fps",
           [&o](const double& v) {
               o.fps = v;
               o.fpsGiven = true;
           },
           "Frame rate of the host clock and the output video (default: the input's own timing, else 30). A video "
           "input is resampled as ffmpeg's fps filter does: frames are dropped or repeated, the length and the sound "
           "stay as they are")
        ->type_name("FLOAT");
    cmd->add_option_function<double>(
           "--retime",
           [&o](const double& v) {
               o.retime = v;
               o.retimeGiven = true;
           },
           "Speed factor: 2 plays the input twice as fast, 0.5 half as fast (0.01 to 100). Every frame is kept "
           "and the output's rate is the input's times F; the sound is sped up or slowed to match, or left out "
           "beyond 16x")
        ->type_name("FLOAT");
    cmd->add_option("--time", o.time, "Host time added to the input's own time, in seconds")->capture_default_str();
    cmd->add_option("--bpm", o.bpm, "Tempo; the bar phase advances with host time, 4 beats to the bar")
        ->capture_default_str();
    cmd->add_option("--pad", o.pad, "Pad the input texture by N texels (HardwareWidth/Height > Width/Height)")
        ->capture_default_str();
    cmd->add_option("--start", o.start, "Where to start in the input: seconds (2.5, 1:02.5) or frames (75f)");
    cmd->add_option("--duration", o.duration,
                    "How much to render: seconds or frames (75f); for a generator, the length of the output");
    cmd->add_option("--at", o.at, "Render the single frame at this time (seconds or 75f) to a picture");
    cmd->add_option("--start-number", o.startNumber,
                    "First file of an input sequence (default: the lowest number present); with an input that is "
                    "no sequence, the first number of an output sequence, as ffmpeg's -start_number after -i");
    cmd->add_option("--out-start-number", o.outStartNumber,
                    "First number of an output sequence (default 0), or 'source': each file numbered by the frame "
                    "it shows, so the ranges of one clip rendered apart fit together");
    cmd->add_option("--preroll", o.preroll,
                    "Render this much (seconds or 75f) before --start or --at without writing it, so the motion "
                    "reveal, inertia, edge smoothing, debris and a person matte are warmed up as in a whole render. "
                    "Default: 5 s when those settings are on, else 0; --preroll 0 turns it off");
    cmd->add_option("--codec", o.codec,
                    "Video codec: h264 (default; .mp4/.mov/.mkv), h265, hap, hap-alpha, hap-q, dnxhr (.mov), "
                    "prores, prores4444 (.mov/.mkv), vp9 (default for .webm; keeps alpha) or png (.mov/.mkv)");
    cmd->add_option("--crf", o.crf, "Quality for h264, h265 and vp9 (lower is better; default 18, 22, 30)");
    cmd->add_option("--bitrate", o.bitrate, "Target bit rate for h264, h265 and vp9, e.g. 8M");
    cmd->add_option("--encoder-preset", o.encoderPreset,
                    "Speed preset of h264 and h265, ultrafast ... veryslow (default veryfast / fast)");
    cmd->add_option("--pix-fmt", o.pixFmt, "Pixel format of the encoded video, e.g. yuv444p");
    cmd->add_option("--ffmpeg-args", o.ffmpegArgs,
                    "More ffmpeg output options, split at blanks (quotes group) and passed without a shell");
    cmd->add_flag("--no-audio", o.noAudio, "Leave out the input's audio (default: kept, cut to the rendered range)");
    cmd->add_flag("--allow-missing", o.allowMissing,
                  "Render what can be read of a video that ends before the frames it declares (a truncated file, "
                  "frames ffmpeg cannot decode), with a warning; without it that is an error and nothing is written");
    cmd->add_flag("-y,--overwrite", o.overwrite, "Replace an existing output");
    cmd->add_flag("-n,--no-overwrite", o.noOverwrite, "Never replace an existing output (the default)");
    cmd->add_flag("--wall-clock", o.wallClock,
                  "Let the plugin's shader clock follow the wall clock, as in a live host (default: host time, so "
                  "renders repeat exactly)");
    cmd->add_option("--preset", o.preset,
                    "JSON file of parameter values and keyframes: {\"values\": {NAME: VALUE}, \"keyframes\": "
                    "[{\"frame\": 0, NAME: VALUE}, ...]}");
    cmd->add_option("--set", o.sets,
                    "NAME=VALUE by name or display name; options by label or index (overrides --preset)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_flag("--quiet,-q", o.quiet, "No progress bar");
    AddHostOptions(cmd, o.host);
    AddMatteOptions(cmd, o.matte, true);
    cmd->add_flag("--check-state", o.checkState,
                  "Compare the GL state before and after every process call (default: the first frame only)");
}

namespace {

int CheckRetime(const RenderOptions& options) {
    if (!options.retimeGiven) return kExitOk;
    if (options.fpsGiven) return Fail(kExitUsage, "give --fps (resample) or --retime (speed change), not both");
    if (!std::isfinite(options.retime) || options.retime < kMinRetime || options.retime > kMaxRetime)
        return Fail(kExitUsage, "--retime is a speed factor (2 = twice as fast, 0.5 = half as fast) from " +
                                    FormatFactor(kMinRetime) + " to " + FormatFactor(kMaxRetime) + ", not " +
                                    FormatFactor(options.retime));
    return kExitOk;
}

// The input as the job reads it, from opening it to its first frame.
struct RenderInput {
    SourceRequest request;
    bool fitting = false;  // a side is left to the aspect
    std::unique_ptr<FrameSource> source;
    const VideoSource* video = nullptr;
    const SourceInfo* info = nullptr;  // the clock the frames are rendered on
    PrefetchSource* decoder = nullptr;
    double fps = 0.0;
    std::int64_t startFrame = 0;
    std::int64_t prerollMost = 0;
    Image first;
    int width = 0, height = 0;
};

// Opens the input, applies --retime, the matte and --fps; o takes the rate the job runs at.
int OpenTheInput(const RenderOptions& options, const RenderPlan& plan, RenderOptions& o, RenderInput* in) {
    SourceRequest& request = in->request;
    request.source = o.input;
    // A demo scene is drawn at the size asked for; with a side left to the aspect, at its own.
    in->fitting = plan.width < 0 || plan.height < 0;
    request.width = in->fitting ? 0 : plan.width;
    request.height = in->fitting ? 0 : plan.height;
    request.fps = o.fps;
    request.startNumber = o.startNumber;
    request.allowMissing = o.allowMissing;
    int status = kExitOk;
    // A generator without --in renders from blank frames that only carry the size.
    std::unique_ptr<FrameSource>& source = in->source;
    source = o.input.empty() ? std::make_unique<BlankSource>(plan.width ? plan.width : kGeneratorWidth,
                                                             plan.height ? plan.height : kGeneratorHeight)
                             : OpenInput(request, &status);
    if (!source) return status;
    // A speed change runs the frames one after another on a clock F times the input's own rate
    // (or the default rate for an input without one), as --fps did before it resampled.
    if (options.retimeGiven) {
        const double own = source->Info().fps > 0.0 ? source->Info().fps : o.fps;
        o.fps = own * options.retime;
        o.fpsGiven = true;
        if (!FrameRateInRange(o.fps))
            return Fail(kExitUsage, "--retime " + FormatFactor(options.retime) + " would play the input's " +
                                        FormatRate(own) + " fps at " + FormatRate(o.fps) + " fps; the output rate must be " +
                                        kFrameRateRange);
        if (o.fps > kMostPlayedRate)
            Warn("--retime " + FormatFactor(options.retime) + " plays every frame at " + FormatRate(o.fps) +
                 " fps, more than most players show; --fps resamples to a rate of your choice instead");
    }
    in->video = dynamic_cast<const VideoSource*>(source.get());
    // The matte is made on the input's own frames and resampled with them, so it shows the picture's frame.
    if (const int matteStatus = ApplyMatte(&source, o.input, plan.matte, true); matteStatus != kExitOk)
        return matteStatus;
    // --fps on footage with its own rate resamples it; the rest of the job sees the new clock.
    if (o.fpsGiven && !o.retimeGiven && !source->Info().endless && source->Info().fps > 0.0 &&
        source->Info().frameCount > 0)
        source = std::make_unique<ResampledSource>(std::move(source), o.fps);
    in->info = &source->Info();
    in->fps = o.fpsGiven || in->info->fps <= 0.0 ? o.fps : in->info->fps;
    return kExitOk;
}

// Finds the start, reads the first frame (of the pre-roll, if any) and settles the picture's size.
int ReadTheFirstFrame(const RenderOptions& o, const RenderPlan& plan, RenderInput* in, std::string* error) {
    const SourceInfo& info = *in->info;
    const std::int64_t startFrame = plan.startGiven ? FrameAt(info, plan.start, in->fps) : 0;
    in->startFrame = startFrame;
    if (!info.endless && info.frameCount > 0 && startFrame >= info.frameCount) {
        const std::string option = o.at.empty() ? "--start " + o.start : "--at " + o.at;
        return Fail(kExitUsage, option + " is past the end of the input, which has " +
                                    std::to_string(info.frameCount) + " frames (" + FormatSeconds(info.EndSeconds()) +
                                    "): the last frame is " + std::to_string(info.frameCount - 1) + "f");
    }
    // The pre-roll is read now and, when the settings turn out to have no state, only decoded:
    // the plugin's settings are known once it has an instance, after the first frame is read.
    in->prerollMost = plan.matte.preview || !o.host.input2.empty() ? 0
                                                                   : std::min(startFrame, PrerollFrames(plan, in->fps));
    const std::int64_t rangeStart = startFrame - in->prerollMost;
    Image& first = in->first;
    if (!in->source->SkipTo(rangeStart, error) || !in->source->Next(&first, error)) {
        return Fail(kExitRuntime, error->empty() ? "the input '" + o.input + "' has no frames" : *error);
    }
    in->width = o.size.empty() ? first.Width() : plan.width;
    in->height = o.size.empty() ? first.Height() : plan.height;
    FitSize(first.Width(), first.Height(), &in->width, &in->height);
    if (!o.size.empty() && !in->fitting) {
        if (const std::string stretch = StretchNote(first.Width(), first.Height(), in->width, in->height); !stretch.empty())
            Note(stretch);
    }
    return kExitOk;
}

// From here on the input is read ahead on a thread of its own, already while the plugin and the
// GL context are set up. info and video stay valid: the wrapped source lives inside.
void StartReadingAhead(RenderInput* in) {
    auto prefetch =
        std::make_unique<PrefetchSource>(std::move(in->source), QueueDepth(in->first.Width(), in->first.Height(), 3));
    in->decoder = prefetch.get();
    in->source = std::move(prefetch);
    in->decoder->Start();
}

// Loads the effects of the chain and opens the second input of the one that mixes two.
int LoadTheEffects(const RenderOptions& o, const RenderInput& in, LoadedChain* effects,
                   std::unique_ptr<InputFeed>* second) {
    ChooseShaderClock(o.wallClock);
    BuildProgramsAtInit();
    if (const int openStatus = effects->Open(o.chain); openStatus != kExitOk) return openStatus;
    if (const int shape = effects->CheckShape(!o.host.input2.empty()); shape != kExitOk) return shape;
    const size_t mixerAt = effects->SecondInputEffect();
    const PluginCapabilities& caps = effects->Session(mixerAt).Capabilities();
    const std::string& mixerPlugin = o.chain[mixerAt].plugin;
    if (effects->Session(0).Capabilities().maxInputs == 0 && !o.input.empty())
        Warn("plugin '" + o.chain.front().plugin + "' is a generator and takes no input; --in only sets the size");
    SourceRequest request2 = in.request;
    request2.source = o.host.input2;
    return OpenSecondInput(mixerPlugin, caps, request2, "--in2 CLIP or a second --in", second);
}

// Instantiates the chain on the GL context (current) and gives it the user's settings.
int MakeTheChain(const RenderOptions& o, const RenderPlan& plan, const RenderInput& in, LoadedChain& effects,
                 EffectChain* chain, std::string* error) {
    if (o.chain.size() > 1) {
        std::vector<std::string> names;
        for (size_t i = 0; i < effects.Size(); ++i) names.push_back(effects.Name(i));
        chain->SetNames(names);
    }
    if (!chain->Create(in.first, in.width, in.height, error, o.pad)) return Fail(kExitRuntime, *error);
    if (const int planStatus = effects.BuildPlans(*chain); planStatus != kExitOk) return planStatus;
    if (const int hostStatus = effects.ApplyHostOptions(o.host, *chain); hostStatus != kExitOk) return hostStatus;
    effects.WarnWhatCannotShow(in.first, plan.matte.Active());
    return kExitOk;
}

// How many frames are written and how many before them are rendered only to warm up the state;
// a pre-roll that nothing carries over from is only decoded.
int PlanTheFrames(const RenderOptions& o, const RenderPlan& plan, RenderInput& in, LoadedChain& effects,
                  EffectChain& chain, std::int64_t* framesOut, std::int64_t* prerollOut, std::string* error) {
    const SourceInfo& info = *in.info;
    const std::int64_t startFrame = in.startFrame;
    const std::int64_t frames = FrameCount(o, plan, info, effects.LongestPreset(), in.fps, startFrame);
    *framesOut = frames;
    if (const int readable = CheckReadable(o, plan, in.video, startFrame, frames); readable != kExitOk) return readable;
    const double asked = o.framesGiven               ? static_cast<double>(o.frames)
                         : !plan.durationGiven         ? 0.0
                         : plan.duration.InFrames()    ? static_cast<double>(plan.duration.frames)
                                                       : plan.duration.seconds * in.fps;
    if (!info.endless && info.frameCount > 0 && asked > static_cast<double>(info.frameCount - startFrame) + 0.5)
        Note(std::string(plan.durationGiven ? "--duration " + o.duration : "--frames " + std::to_string(o.frames)) +
             (plan.startGiven ? " from --start " + o.start : "") + " reaches past the end of the input: " +
             std::to_string(info.frameCount - startFrame) + " frames (" +
             FormatSeconds(info.EndSeconds() - info.SecondsAt(startFrame)) + ") are rendered");
    std::vector<std::string> stateful;
    for (size_t i = 0; i < effects.Size(); ++i) {
        for (const std::string& what : SettingsWithState(effects.Session(i).Params(), effects.Plan(i)))
            if (std::find(stateful.begin(), stateful.end(), what) == stateful.end()) stateful.push_back(what);
    }
    const std::int64_t preroll = plan.prerollGiven || !stateful.empty() ? in.prerollMost : 0;
    *prerollOut = preroll;
    if (preroll < in.prerollMost) {
        // Nothing carries over: only the frames up to the start are read, not rendered.
        for (std::int64_t n = 0; n < in.prerollMost; ++n) {
            if (!in.source->Next(&in.first, error) || !chain.SetInput(0, in.first, error, in.source->Opaque()))
                return Fail(kExitRuntime, error->empty() ? "the input '" + o.input + "' ended before --start" : *error);
        }
    } else if (preroll > 0 && !plan.prerollGiven) {
        std::string list;
        for (const std::string& what : stateful) list += (list.empty() ? "" : ", ") + what;
        Note("the " + std::to_string(preroll) + " frames before the start are rendered first and not written, to warm up " +
             list + " as in a whole render (--preroll 0 turns this off)");
    }
    return kExitOk;
}

// Opens the output, with what it carries from the input; a video's sides are padded to what its
// codec takes (*outWidth, *outHeight).
int OpenTheOutput(const RenderOptions& o, const RenderPlan& plan, const RenderInput& in, std::int64_t frames,
                  int* outWidth, int* outHeight, std::unique_ptr<FrameSink>* sinkOut, std::string* error) {
    const int width = in.width, height = in.height;
    SinkRequest sinkRequest = MakeSinkRequest(o, plan, width, height, in.fps, in.startFrame);
    CarryFromInput(o, in.video, *in.info, in.startFrame, frames, in.fps, &sinkRequest);
    *outWidth = width;
    *outHeight = height;
    if (plan.outputKind == OutputKind::Video) {
        const VideoCodecInfo& codec = CodecInfo(plan.codec);
        if (width < codec.minWidth || height < codec.minHeight) {
            return Fail(kExitUsage, std::string("--codec ") + codec.name + " needs a picture of at least " +
                                        std::to_string(codec.minWidth) + "x" + std::to_string(codec.minHeight));
        }
        const int m = codec.sideMultiple;
        *outWidth = (width + m - 1) / m * m;
        *outHeight = (height + m - 1) / m * m;
        if (*outWidth != width || *outHeight != height) {
            Note(std::string(codec.name) + " needs sides that are a multiple of " + std::to_string(m) + ": " +
                 std::to_string(width) + "x" + std::to_string(height) + " is padded with black to " +
                 std::to_string(*outWidth) + "x" + std::to_string(*outHeight));
        }
        if (!codec.alpha && o.codec.empty() &&
            o.input == DemoScene::Name(DemoScene::Kind::Figure))
            Note(std::string(codec.name) + " has no alpha: transparent parts become black (hap-alpha, prores4444, "
                 "vp9 and png keep it)");
        const std::string& audio = sinkRequest.carried.audioCodec;
        const std::string userAudio = AudioChoiceIn(plan.encode.extraArgs);
        if (!sinkRequest.carried.audioFrom.empty() && !userAudio.empty()) {
            // ffmpeg takes the last of an option given twice: the user's, which follow ours.
            if (userAudio == "-an")
                Note("the input's audio is left out (-an in --ffmpeg-args)");
            else if (userAudio == "copy")
                Note("the input's " + audio + " audio is copied (-c:a copy in --ffmpeg-args)");
            else
                Note("the input's " + audio + " audio is re-encoded to " + userAudio + " (--ffmpeg-args)");
        } else if (!sinkRequest.carried.audioFrom.empty()) {
            const std::string how = VideoSink::AudioEncoder(FileExtension(o.output), audio, sinkRequest.carried.audioCut, plan.codec);
            if (how != "copy") {
                Note("the input's " + audio + " audio is re-encoded to " + how +
                     (sinkRequest.carried.audioCut ? " to cut it to the rendered range" : " for " + FileExtension(o.output)));
            }
        }
    }
    *sinkOut = OpenFrameSink(sinkRequest, error);
    if (!*sinkOut) return Fail(ClassifyOutput(o.output) == OutputKind::Video ? kExitRuntime : kExitUsage, *error);
    return kExitOk;
}

// Renders the pre-roll and the frames into the sink; a failed or interrupted job aborts the sink.
// *done counts the frames written.
int RenderTheFrames(const RenderOptions& o, RenderInput& in, LoadedChain& effects, EffectChain& chain,
                    InputFeed* second, FrameSink& sink, int outWidth, int outHeight, std::int64_t frames,
                    std::int64_t preroll, Progress& progress, std::int64_t* doneOut, std::string* error) {
    const SourceInfo& info = *in.info;
    const std::int64_t startFrame = in.startFrame;
    // Three stages overlap: the input is decoded ahead on a thread of its own, this thread uploads,
    // renders and reads back (GL stays here), and the sink encodes on a third. Frame N is read back
    // while frame N+1 renders, so frames reach the sink one frame late. Each hand-over is a small
    // bounded queue whose pictures are reused.
    SinkThread encoder(sink, QueueDepth(outWidth, outHeight, 2));
    AsyncReadback readback;
    auto writeOldest = [&](std::string* e) {
        Image output = encoder.Spare();
        return readback.Take(&output, e) && encoder.Push(std::move(output), e);
    };
    const HostTimeline timeline(o.time, in.fps, static_cast<float>(o.bpm));
    const bool ownClock = !info.timestamps.empty() && !o.fpsGiven;
    FrameLoop loop;
    loop.source = in.source.get();
    loop.chain = &chain;
    loop.progress = &progress;
    loop.frames = preroll + frames;
    loop.second = second;
    loop.warnAboutState = true;
    // Host time is the input's own time: each video frame's timestamp, else frame / fps.
    loop.clock = [&](std::int64_t frame) {
        const std::int64_t shown = startFrame - preroll + frame;
        if (!ownClock) return timeline.At(shown);
        FrameClock clock;
        clock.time = o.time + info.SecondsAt(shown);
        clock.bpm = static_cast<float>(o.bpm);
        clock.barPhase = HostTimeline::BarPhase(clock.time, clock.bpm);
        return clock;
    };
    loop.applyValues = [&](EffectChain& r, std::int64_t frame) {
        if (frame == preroll + 1) SignalPoint("frame");
        // The pre-roll runs on the values of the first written frame; keyframes count from it.
        effects.ApplyFrame(r, std::max<std::int64_t>(0, frame - preroll));
        // Two state snapshots cost more than a small plugin's frame: the first frame is checked,
        // every frame only on request.
        r.SetChecksState(o.checkState || frame == 0);
    };
    loop.useOutput = [&](EffectChain& r, std::int64_t frame, std::string* e) {
        if (frame < preroll) return true;
        return readback.Queue(r.Last().OutputFramebuffer(), r.Last().OutputWidth(), r.Last().OutputHeight(), e) &&
               (readback.Pending() < AsyncReadback::kDepth || writeOldest(e));
    };
    std::int64_t rendered = 0;
    const FrameLoop::Result loopResult = loop.Run(&rendered, error);
    *doneOut = std::max<std::int64_t>(0, rendered - preroll);
    FrameLoop::Result result = loopResult;
    // Whatever it has read beyond the last frame is not needed.
    in.decoder->Stop();
    while (result == FrameLoop::Result::Done && readback.Pending() > 0) {
        if (!writeOldest(error)) result = FrameLoop::Result::Failed;
    }
    if (result == FrameLoop::Result::Done && !encoder.Drain(error)) result = FrameLoop::Result::Failed;
    readback.Release();
    progress.Finish();
    if (result != FrameLoop::Result::Done) {
        encoder.Stop();
        sink.Abort();
        if (result == FrameLoop::Result::Failed) return Fail(kExitRuntime, *error);
        Fail(kExitInterrupted, "interrupted; nothing was written");
        return kExitInterrupted;
    }
    return kExitOk;
}

// Finishes the output and the preset, then says what was written.
int CommitTheOutputs(const RenderOptions& o, const RenderPlan& plan, LoadedChain& effects, FrameSink& sink,
                     const Progress& progress, std::int64_t done, int outWidth, int outHeight, std::string* error) {
    // The preset is written now but takes its name only after the output has taken its own: a failed
    // render leaves the user's preset as it was, and a preset that cannot be written leaves no output.
    // Saved with the instance's table, so display names and shipped presets resolve as they do here.
    TempFile presetFile;
    if (!o.host.savePreset.empty()) {
        // A chain saves its last effect's values: the one --matte person or a matte effect is put before.
        const size_t last = effects.Size() - 1;
        const std::string text = effects.Plan(last).PresetJson(effects.Session(last).Params());
        if (!presetFile.Create(o.host.savePreset, error) || !presetFile.Write(text.data(), text.size(), error)) {
            sink.Abort();
            return Fail(kExitRuntime, "--save-preset: " + *error);
        }
    }
    SignalPoint("finish");
    if (!sink.Finish(error)) return Fail(kExitRuntime, *error);
    if (!o.host.savePreset.empty() && !presetFile.Commit(error)) return Fail(kExitRuntime, "--save-preset: " + *error);
    if (Interrupted()) {
        // The output is complete; say so rather than claim nothing was written.
        Note("interrupted after the output was complete");
    }

    // Options of the user's may change the size ffmpeg writes (a scale filter): say what it is.
    if (plan.outputKind == OutputKind::Video && !plan.encode.extraArgs.empty()) {
        VideoProbe written;
        std::string why;
        if (ProbeVideo(o.output, &written, &why, false) && written.width > 0 && written.height > 0) {
            outWidth = written.width;
            outHeight = written.height;
        }
    }
    const double seconds = progress.Seconds();
    char rate[32];
    std::snprintf(rate, sizeof(rate), "%.1f", seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0);
    std::printf("wrote %s (%dx%d, %lld frame%s in %s, %s fps)\n", sink.Describe().c_str(), outWidth, outHeight,
                static_cast<long long>(done), done == 1 ? "" : "s", FormatSeconds(seconds).c_str(), rate);
    return kExitOk;
}

}  // namespace

int RunRender(const RenderOptions& options) {
    // Before the first temporary file: a signal at any point removes what the job has written.
    InstallInterruptHandler();
    if (const int status = CheckRetime(options); status != kExitOk) return status;
    RenderOptions o = options;
    // As ffmpeg does: asking for both is a contradiction, not a choice.
    if (o.overwrite && o.noOverwrite) return Fail(kExitUsage, "-y and -n contradict each other; give one");
    RenderPlan plan;
    if (const int status = CheckOptions(o, &plan); status != kExitOk) return status;
    if (const int status = CheckNotTheInput(o, plan); status != kExitOk) return status;
    SignalPoint("checked");
    // Before any decoding or GL work, so a long job cannot fail only at the end.
    if (const int writable = CheckOutputWritable(o.output); writable != kExitOk) return writable;
    if (!o.host.savePreset.empty()) {
        if (const int writable = CheckOutputWritable(o.host.savePreset, "--save-preset: "); writable != kExitOk)
            return writable;
    }

    RenderInput in;
    if (const int status = OpenTheInput(options, plan, o, &in); status != kExitOk) return status;
    std::string error;
    if (const int status = ReadTheFirstFrame(o, plan, &in, &error); status != kExitOk) return status;
    if (plan.matte.preview)
        return WriteMattePreview(o, plan, *in.source, std::move(in.first), in.video, in.startFrame, in.width,
                                 in.height, in.fps);
    StartReadingAhead(&in);

    LoadedChain effects;
    std::unique_ptr<InputFeed> second;
    if (const int status = LoadTheEffects(o, in, &effects, &second); status != kExitOk) return status;
    // Declared in this order so the effects go first, while their context is still current.
    EglContext context;
    if (!context.Create(&error)) return Fail(kExitRuntime, "no GL context: " + error);
    EffectChain chain(effects.Libraries());
    if (const int status = MakeTheChain(o, plan, in, effects, &chain, &error); status != kExitOk) return status;
    std::int64_t frames = 0, preroll = 0;
    if (const int status = PlanTheFrames(o, plan, in, effects, chain, &frames, &preroll, &error); status != kExitOk)
        return status;
    int outWidth = 0, outHeight = 0;
    std::unique_ptr<FrameSink> sink;
    if (const int status = OpenTheOutput(o, plan, in, frames, &outWidth, &outHeight, &sink, &error); status != kExitOk)
        return status;
    SignalPoint("opened");

    Progress progress(preroll + frames, Progress::ShouldShow(o.quiet, preroll + frames));
    std::int64_t done = 0;
    if (const int status = RenderTheFrames(o, in, effects, chain, second.get(), *sink, outWidth, outHeight, frames,
                                           preroll, progress, &done, &error);
        status != kExitOk)
        return status;
    if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
        char buf[96];
        std::snprintf(buf, sizeof(buf), "GL error 0x%04X pending after the plugin's calls", glError);
        Warn(buf);
    }
    chain.Release();
    return CommitTheOutputs(o, plan, effects, *sink, progress, done, outWidth, outHeight, &error);
}
