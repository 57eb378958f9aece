#include "RenderCommand.h"

#include "CliSupport.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"
#include "hostkit/PluginSession.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaxSide = 16384;
constexpr int kMaxFrames = 1000000;
constexpr int kMaxPad = 4096;

int CheckOptions(const RenderOptions& o, int* width, int* height) {
    std::string error;
    if (!o.size.empty() && !ParseSize(o.size, kMaxSide, width, height, &error)) return Fail(kExitUsage, error);
    if (o.frames < 1 || o.frames > kMaxFrames)
        return Fail(kExitUsage, "--frames must be between 1 and " + std::to_string(kMaxFrames));
    if (!std::isfinite(o.fps) || o.fps <= 0.0) return Fail(kExitUsage, "--fps must be a positive number");
    if (!std::isfinite(o.bpm) || o.bpm <= 0.0) return Fail(kExitUsage, "--bpm must be a positive number");
    if (!std::isfinite(o.time)) return Fail(kExitUsage, "--time must be a finite number of seconds");
    if (o.pad < 0 || o.pad > kMaxPad) return Fail(kExitUsage, "--pad must be between 0 and " + std::to_string(kMaxPad));
    if (!FileExists(o.plugin)) return Fail(kExitUsage, "plugin file not found: " + o.plugin);
    if (!FileExists(o.input)) return Fail(kExitUsage, "input image not found: " + o.input);
    if (o.output.empty()) return Fail(kExitUsage, "--out needs a file name");
    if (!ParentFolderExists(o.output)) return Fail(kExitUsage, "folder for --out does not exist: " + o.output);
    if (IsFolder(o.output)) return Fail(kExitUsage, "--out names a folder, not a file: " + o.output);
    return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, RenderOptions& o) {
    CLI::App* cmd = app.add_subcommand("render", "Run a plugin on a PNG and write the last frame as a PNG");
    cmd->add_option("plugin", o.plugin, "Plugin library (.so)")->required();
    cmd->add_option("--in", o.input, "Input picture (PNG)")->required();
    cmd->add_option("--out", o.output, "Output picture (PNG, straight alpha)")->required();
    cmd->add_option("--size", o.size, "Output size WxH (default: the input's size)");
    cmd->add_option("--frames", o.frames, "Frames to process; the last one is written")->capture_default_str();
    cmd->add_option("--fps", o.fps, "Frames per second of the host clock")->capture_default_str();
    cmd->add_option("--time", o.time, "Host time of the first frame, in seconds")->capture_default_str();
    cmd->add_option("--bpm", o.bpm, "Tempo; the bar phase follows host time")->capture_default_str();
    cmd->add_option("--pad", o.pad, "Pad the input texture by N texels (HardwareWidth/Height > Width/Height)")
        ->capture_default_str();
    cmd->add_option("--set", o.sets, "NAME=VALUE by name or display name; options by label or index")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

int RunRender(const RenderOptions& o) {
    int width = 0, height = 0;
    if (const int status = CheckOptions(o, &width, &height); status != kExitOk) return status;

    std::string error;
    Image picture;
    if (!Image::ReadPng(o.input, &picture, &error)) return Fail(kExitRuntime, error);
    if (o.size.empty()) {
        width = picture.Width();
        height = picture.Height();
    }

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
    if (!renderer.Create(picture, width, height, &error, o.pad)) return Fail(kExitRuntime, error);
    session.RefreshDisplayNames(renderer.Instance());

    for (const std::string& set : o.sets) {
        ParamAssignment assignment;
        if (!session.Params().ParseAssignment(set, &assignment, &error)) return Fail(kExitUsage, error);
        renderer.Apply(assignment);
    }

    renderer.SetChecksState(true);
    bool stateWarned = false;
    const HostTimeline timeline(o.time, o.fps, static_cast<float>(o.bpm));
    for (int frame = 0; frame < o.frames; ++frame) {
        if (!renderer.RenderFrame(timeline.At(frame), &error)) return Fail(kExitRuntime, error);
        // Once is enough: the same leak usually repeats every frame.
        if (!stateWarned && !renderer.LastStateDiff().empty()) {
            Warn("the plugin changed GL state it must hand back (frame " + std::to_string(frame) + "):\n" +
                 renderer.LastStateDiff());
            stateWarned = true;
        }
    }
    if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
        char buf[96];
        std::snprintf(buf, sizeof(buf), "GL error 0x%04X pending after the plugin's calls", glError);
        Warn(buf);
    }

    Image result = renderer.ReadBackUpright();
    result.Unpremultiply();
    if (!result.WritePng(o.output, &error)) return Fail(kExitRuntime, error);
    renderer.Release();
    std::printf("wrote %s (%dx%d, %d frame%s)\n", o.output.c_str(), width, height, o.frames, o.frames == 1 ? "" : "s");
    return kExitOk;
}
