#include "RenderCommand.h"

#include "CliSupport.h"
#include "JobSupport.h"
#include "hostkit/AsyncReadback.h"
#include "hostkit/DemoScene.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"
#include "hostkit/Progress.h"
#include "hostkit/VideoIO.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

const char* const kInputHelp =
    "Input: a PNG, a numbered PNG sequence (frames/%04d.png), a video file ffmpeg can decode, or a built-in "
    "scene: demo:figure (a moving figure with an alpha matte) or demo:still (colour, skin tones, grey ramps, "
    "fine detail)";

namespace {

constexpr int kMaxSide = 16384;
constexpr int kMaxFrames = 1000000;
constexpr int kMaxPad = 4096;

int CheckOutput(const RenderOptions& o, VideoCodec* codec) {
    if (o.output.empty()) return Fail(kExitUsage, "--out needs a file name");
    if (!ParentFolderExists(o.output)) return Fail(kExitUsage, "folder for --out does not exist: " + o.output);
    if (IsFolder(o.output)) return Fail(kExitUsage, "--out names a folder, not a file: " + o.output);
    std::string error;
    const OutputKind kind = ClassifyOutput(o.output);
    if (kind == OutputKind::PngSequence) {
        FramePattern pattern;
        if (!FramePattern::Parse(o.output, &pattern, &error)) return Fail(kExitUsage, error);
    }
    if (kind != OutputKind::Video) {
        if (!o.codec.empty()) return Fail(kExitUsage, "--codec applies to video outputs (.mp4, .mov, .mkv), not PNG");
        return kExitOk;
    }
    const std::string ext = FileExtension(o.output);
    if (ext != ".mp4" && ext != ".m4v" && ext != ".mov" && ext != ".mkv") {
        return Fail(kExitUsage, "cannot tell what to write for --out '" + o.output +
                                    "': use .png, a numbered pattern such as frames/%04d.png, .mp4, .mov or .mkv");
    }
    *codec = VideoCodec::H264;
    if (!o.codec.empty() && !ParseVideoCodec(o.codec, codec, &error)) return Fail(kExitUsage, error);
    if (*codec != VideoCodec::H264 && ext != ".mov" && ext != ".mkv")
        return Fail(kExitUsage, "--codec " + o.codec + " keeps alpha and needs a .mov or .mkv file, not " + ext);
    return kExitOk;
}

int CheckOptions(const RenderOptions& o, int* width, int* height, VideoCodec* codec) {
    std::string error;
    if (!o.size.empty() && !ParseSize(o.size, kMaxSide, width, height, &error)) return Fail(kExitUsage, error);
    if (o.framesGiven && (o.frames < 1 || o.frames > kMaxFrames))
        return Fail(kExitUsage, "--frames must be between 1 and " + std::to_string(kMaxFrames));
    if (!std::isfinite(o.fps) || o.fps <= 0.0 || o.fps > 1000.0)
        return Fail(kExitUsage, "--fps must be a positive number up to 1000");
    if (!std::isfinite(o.bpm) || o.bpm <= 0.0) return Fail(kExitUsage, "--bpm must be a positive number");
    if (!std::isfinite(o.time)) return Fail(kExitUsage, "--time must be a finite number of seconds");
    if (o.pad < 0 || o.pad > kMaxPad) return Fail(kExitUsage, "--pad must be between 0 and " + std::to_string(kMaxPad));
    if (!FileExists(o.plugin)) return Fail(kExitUsage, "plugin file not found: " + o.plugin);
    if (o.input.empty()) return Fail(kExitUsage, "--in needs a file name or a demo scene");
    return CheckOutput(o, codec);
}

// How many frames to render when --frames is not given.
std::int64_t DefaultFrameCount(const RenderOptions& o, const FrameSource& source, const Preset& preset, double fps) {
    if (ClassifyOutput(o.output) == OutputKind::Png) return 1;
    if (!source.Info().endless && source.Info().frameCount > 0) return source.Info().frameCount;
    if (preset.HasKeyframes()) return preset.LastKeyframe() + 1;
    if (DemoScene::IsDemoSpec(o.input) && o.input == DemoScene::Name(DemoScene::Kind::Figure))
        return static_cast<std::int64_t>(std::llround(DemoScene::kFigureLoopSeconds * fps));
    // A still picture into a video: one second of it.
    return std::max<std::int64_t>(1, std::llround(fps));
}

}  // namespace

void AddRenderCommand(CLI::App& app, RenderOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "render",
        "Run a plugin over a picture, a sequence, a video or a demo scene and write a PNG, a PNG sequence or a video");
    cmd->add_option("plugin", o.plugin, "Plugin library (.so)")->required();
    cmd->add_option("--in", o.input, kInputHelp)->required();
    cmd->add_option("--out", o.output,
                    "Output: OUT.png (the last frame, straight alpha), a numbered PNG sequence (frames/%04d.png, "
                    "numbered from 0), or a video (.mp4, .mov, .mkv; encoded by ffmpeg)")
        ->required();
    cmd->add_option("--size", o.size, "Output size WxH (default: the input's size; also the demo scene's size)");
    cmd->add_option_function<int>(
           "--frames",
           [&o](const int& v) {
               o.frames = v;
               o.framesGiven = true;
           },
           "Frames to render (default: the whole input for a video or sequence output, one 5 s loop of "
           "demo:figure, up to the last keyframe, else 1 s; 1 for a PNG output, which keeps the last frame)")
        ->type_name("INT");
    cmd->add_option_function<double>(
           "--fps",
           [&o](const double& v) {
               o.fps = v;
               o.fpsGiven = true;
           },
           "Frames per second of the host clock and the output video (default: the input's rate, else 30)")
        ->type_name("FLOAT");
    cmd->add_option("--time", o.time, "Host time of the first frame, in seconds")->capture_default_str();
    cmd->add_option("--bpm", o.bpm, "Tempo; the bar phase advances with host time, 4 beats to the bar")
        ->capture_default_str();
    cmd->add_option("--pad", o.pad, "Pad the input texture by N texels (HardwareWidth/Height > Width/Height)")
        ->capture_default_str();
    cmd->add_option("--codec", o.codec,
                    "Video codec: h264 (default; MP4/MOV/MKV, yuv420p, no alpha), prores4444 or png (both keep "
                    "alpha; .mov or .mkv)");
    cmd->add_option("--preset", o.preset,
                    "JSON file of parameter values and keyframes: {\"values\": {NAME: VALUE}, \"keyframes\": "
                    "[{\"frame\": 0, NAME: VALUE}, ...]}");
    cmd->add_option("--set", o.sets,
                    "NAME=VALUE by name or display name; options by label or index (overrides --preset)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_flag("--quiet,-q", o.quiet, "No progress bar");
    cmd->add_flag("--check-state", o.checkState,
                  "Compare the GL state before and after every process call (default: the first frame only)");
}

int RunRender(const RenderOptions& o) {
    int width = 0, height = 0;
    VideoCodec codec = VideoCodec::H264;
    if (const int status = CheckOptions(o, &width, &height, &codec); status != kExitOk) return status;
    // Before any decoding or GL work, so a long job cannot fail only at the end.
    if (const int writable = CheckOutputWritable(o.output); writable != kExitOk) return writable;

    SourceRequest request;
    request.spec = o.input;
    request.width = width;
    request.height = height;
    request.fps = o.fps;
    int status = kExitOk;
    std::unique_ptr<FrameSource> source = OpenInput(request, &status);
    if (!source) return status;

    std::string error;
    Image first;
    if (!source->Next(&first, &error)) {
        return Fail(kExitRuntime, error.empty() ? "the input '" + o.input + "' has no frames" : error);
    }
    if (o.size.empty()) {
        width = first.Width();
        height = first.Height();
    }
    const double fps = o.fpsGiven || source->Info().fps <= 0.0 ? o.fps : source->Info().fps;

    PluginSession session;
    if (!session.Open(o.plugin, &error)) return Fail(kExitRuntime, error);
    if (session.Capabilities().minInputs > 1) {
        return Fail(kExitRuntime, "plugin '" + o.plugin + "' needs " + std::to_string(session.Capabilities().minInputs) +
                                      " inputs; render supplies one");
    }

    // Declared in this order so the renderer goes first, while its context is still current.
    EglContext context;
    if (!context.Create(&error)) return Fail(kExitRuntime, "no GL context: " + error);
    HostRenderer renderer(session.Library());
    if (!renderer.Create(first, width, height, &error, o.pad)) return Fail(kExitRuntime, error);
    session.RefreshDisplayNames(renderer.Instance());

    ParamPlan plan;
    if (const int planStatus = plan.Build(session.Params(), o.preset, o.sets); planStatus != kExitOk) return planStatus;
    const std::int64_t frames = o.framesGiven ? o.frames : DefaultFrameCount(o, *source, plan.PresetValues(), fps);

    SinkRequest sinkRequest;
    sinkRequest.path = o.output;
    sinkRequest.codec = codec;
    sinkRequest.width = width;
    sinkRequest.height = height;
    sinkRequest.fps = fps;
    std::unique_ptr<FrameSink> sink = OpenFrameSink(sinkRequest, &error);
    if (!sink) return Fail(kExitRuntime, error);

    InstallInterruptHandler();
    bool stateWarned = false;
    // Frame N is read back while frame N+1 renders, so frames reach the sink one frame late.
    AsyncReadback readback;
    Image output;
    auto writeOldest = [&]() {
        return readback.Take(&output, &error) && sink->Write(output, &error);
    };
    const HostTimeline timeline(o.time, fps, static_cast<float>(o.bpm));
    Progress progress(frames, Progress::ShouldShow(o.quiet, frames));
    std::int64_t done = 0;
    Image input = std::move(first);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        if (frame > 0) {
            if (!source->Next(&input, &error)) {
                if (!error.empty()) {
                    progress.Finish();
                    return Fail(kExitRuntime, error);
                }
                break;  // the input ended before --frames
            }
            if (!renderer.SetInput(input, &error)) {
                progress.Finish();
                return Fail(kExitRuntime, error);
            }
        }
        plan.ApplyFrame(renderer, frame);
        // Two state snapshots cost more than a small plugin's frame: the first frame is checked, every
        // frame only on request.
        renderer.SetChecksState(o.checkState || frame == 0);
        if (!renderer.RenderFrame(timeline.At(frame), &error)) {
            progress.Finish();
            return Fail(kExitRuntime, error);
        }
        // Once is enough: the same leak usually repeats every frame.
        if (!stateWarned && !renderer.LastStateDiff().empty()) {
            progress.Finish();
            Warn("the plugin changed GL state it must hand back (frame " + std::to_string(frame) + "):\n" +
                 renderer.LastStateDiff());
            stateWarned = true;
        }
        if (!readback.Queue(renderer.OutputFramebuffer(), renderer.OutputWidth(), renderer.OutputHeight(), &error) ||
            (readback.Pending() == AsyncReadback::kDepth && !writeOldest())) {
            progress.Finish();
            return Fail(kExitRuntime, error);
        }
        ++done;
        progress.Update(done);
        if (Interrupted()) {
            progress.Finish();
            sink->Abort();
            Fail(kExitInterrupted, "interrupted; nothing was written");
            return kExitInterrupted;
        }
    }
    while (readback.Pending() > 0) {
        if (!writeOldest()) {
            progress.Finish();
            return Fail(kExitRuntime, error);
        }
    }
    readback.Release();
    progress.Finish();
    if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
        char buf[96];
        std::snprintf(buf, sizeof(buf), "GL error 0x%04X pending after the plugin's calls", glError);
        Warn(buf);
    }
    renderer.Release();
    if (!sink->Finish(&error)) return Fail(kExitRuntime, error);

    const double seconds = progress.Seconds();
    char rate[32];
    std::snprintf(rate, sizeof(rate), "%.1f", seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0);
    std::printf("wrote %s (%dx%d, %lld frame%s in %s, %s fps)\n", sink->Describe().c_str(), width, height,
                static_cast<long long>(done), done == 1 ? "" : "s", FormatSeconds(seconds).c_str(), rate);
    return kExitOk;
}
