/*
 * Registers the options that commands share, then checks the parsed values and turns them into
 * settings. The Add functions bind CLI11 options to fields of the caller's structs by reference,
 * so those structs must outlive parsing. After parsing, the checking and resolving functions
 * return kExitOk or an exit code whose message Fail has already printed, so a caller need only
 * pass the code on. For mattes, CheckMatteOptions turns the raw options into MatteSettings, and
 * ApplyMatte then uses these to wrap the frame source. ApplyHostOptions passes held events and the
 * test spectrum to the renderer.
 */
#include "HostOptions.h"

#include "ChainOptions.h"
#include "CliSupport.h"
#include "hostkit/FftSignal.h"
#include "hostkit/FramePattern.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PictureFile.h"
#include "hostkit/PluginLocator.h"
#include "hostkit/PluginSession.h"
#include "hostkit/Preset.h"
#include "hostkit/VideoIO.h"
#include "hostkit/TextCase.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

// Call this after the subcommands and their options are registered: it walks what exists at that
// moment, and an option added later gets no check. Only direct subcommands are visited, not the
// options of the app itself.
void RequireDecimalNumbers(CLI::App& app) {
    const CLI::Validator decimal(
        [](std::string& text) {
            // In CLI11 an empty string from a validator means the value passed; any other text is
            // the error shown.
            return IsDecimalNumber(text) ? std::string() : "'" + text + "' is not a decimal number";
        },
        "", "decimal");
    for (CLI::App* command : app.get_subcommands({})) {
        for (CLI::Option* option : command->get_options()) {
            const std::string type = option->get_type_name();
            // The type name decides which options are checked. An option with a name of its own,
            // such as X,Y,SIZE, is passed over and has to check its numbers itself.
            if (type == "INT" || type == "UINT" || type == "FLOAT" || type == "NUMBER") option->check(decimal);
        }
    }
}

// Beyond these the bar phase (time x bpm) is no longer a finite number the plugin takes.
constexpr double kMaxBpm = 1000.0;
constexpr double kMaxHostSeconds = 1e9;

bool FrameRateInRange(double fps) {
    // One frame in 1001 seconds (the slowest rate a frame-rate fraction of ours can state) to 1000
    // frames a second; the tolerance lets 1/1001 itself through as a decimal.
    return std::isfinite(fps) && fps >= 1.0 / 1001.0 - 1e-12 && fps <= 1000.0;
}

int CheckClockOptions(double fps, double bpm, double time) {
    if (!FrameRateInRange(fps)) return Fail(kExitUsage, "--fps must be " + std::string(kFrameRateRange));
    // The isfinite test is needed for NaN, which compares false with everything and would slip
    // past both range tests.
    if (!std::isfinite(bpm) || bpm <= 0.0 || bpm > kMaxBpm)
        return Fail(kExitUsage, "--bpm must be a positive number up to 1000");
    if (!std::isfinite(time) || std::fabs(time) > kMaxHostSeconds)
        return Fail(kExitUsage, "--time must be a number of seconds from -1e9 to 1e9");
    return kExitOk;
}

// The positional and the named form fill the same string. If neither is given it stays empty,
// which ResolvePluginArgument takes as the request for the default.
CLI::Option* AddPluginOption(CLI::App* command, std::string& plugin) {
    return command->add_option("plugin,--plugin", plugin,
                               "Plugin library (.so); default: the Qor Dotweaver plugin that ships beside fxhost");
}

// One value per --in keeps the option from swallowing arguments that follow it, while TakeAll
// gathers the repeats instead of refusing them or keeping one.
CLI::Option* AddInputOptions(CLI::App* command, HostOptions& options, const char* help) {
    return command->add_option("--in", options.inputs, std::string(help) + ". Give --in twice (or --in2) for a mixer's second input")
        ->type_name("INPUT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Brings the two ways of naming a second input down to one, so later code need only look at
// input2. Without any --in, *input is left as it was. Call it once: after two --in values have
// filled input2, a second call would count that as a third input and fail.
int TakeInputs(HostOptions& options, std::string* input) {
    if (options.inputs.size() > 2 || (options.inputs.size() == 2 && !options.input2.empty()))
        return Fail(kExitUsage, "more than two inputs given; a mixer takes --in (destination) and --in2 (source)");
    if (!options.inputs.empty()) *input = options.inputs[0];
    if (options.inputs.size() == 2) options.input2 = options.inputs[1];
    return kExitOk;
}

void AddHostOptions(CLI::App* command, HostOptions& o) {
    command->add_option("--in2", o.input2,
                        "Second input of a mixer (its source layer; --in is the destination below it). It is scaled to "
                        "the first input's size, and when it is shorter its last frame holds");
    // As with --in, each --hold takes one name and repeats add up. The names are looked up later,
    // in ApplyHostOptions, when the plugin's parameters are known.
    command->add_option("--hold", o.holds, "Keep an event parameter pressed for the whole render (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--fft", o.fft,
                        "Fill the plugin's spectrum buffers with a test signal: sine:FREQ[,FREQ...] (Hz), e.g. sine:440");
    command->add_option("--save-preset", o.savePreset,
                        "Also write this command line's --preset and --set values to a preset file (JSON); in a chain, the last "
                        "effect's");
}

void AddMatteOptions(CLI::App* command, MatteOptions& o, bool withPreview) {
    command->add_option("--matte", o.source,
                        "Make the input's alpha (the person) for footage without one: a matte clip, sequence or "
                        "picture (its alpha, else its luma; the frame of each picture frame's time), key:green, "
                        "key:blue or key:#RRGGBB[,SIMILARITY[,BLEND]] (a colour-difference key with despill), or bg "
                        "(the difference from the empty background of a fixed camera, learnt from the whole clip), or person "
                        "(the Qor Alpha plugin's person network, on the GPU, in front of the effect). Which to use: a "
                        "fixed camera: bg; a green or blue screen: key:; a matte clip of your own: FILE; anything "
                        "else, a moving camera too: person");
    // These options have defaults, so their values cannot show whether the user typed them. The
    // callback therefore records the option's name, and CheckMatteOptions quotes the first one
    // recorded when bg is not the chosen matte. The name is kept as a pointer, so pass a string
    // literal.
    auto given = [&o](const char* name) { return [&o, name](const std::string&) { o.bgOptions.push_back(name); }; };
    command->add_option("--matte-learn", o.learn,
                        "bg: frames the clean plate is learnt from: N, sampled evenly across the whole clip, or "
                        "FROM-TO (seconds or frames, 0f-40f), frames where the background is empty")
        ->capture_default_str()
        ->each(given("--matte-learn"));
    command->add_option("--matte-plate", o.plate, "bg: a picture of the empty background, instead of learning one")
        ->each(given("--matte-plate"));
    command->add_option("--matte-threshold", o.threshold,
                        "bg: how far from the background a pixel must be to count as the person (higher: less)")
        ->capture_default_str()
        ->each(given("--matte-threshold"));
    command->add_option("--matte-shadows", o.shadows, "bg: drop (shadows stay background) or keep")
        ->capture_default_str()
        ->each(given("--matte-shadows"));
    command->add_option("--matte-clean", o.clean,
                        "bg: radius in pixels of the clean-up that removes specks and fills holes (0: none)")
        ->capture_default_str()
        ->each(given("--matte-clean"));
    command->add_option_function<std::string>(
        "--matte-region",
        [&o](const std::string& text) {
            // Set even if the text turns out to be bad, so that CheckMatteOptions goes on to test
            // the values and refuses the NaN.
            o.regionGiven = true;
            // Three decimal numbers, as every number option takes; anything else is left NaN and refused.
            std::vector<std::string> parts(1);
            // Empty fields are kept as parts, so "0.5,,1" still counts as three and its numbers do
            // not shift places.
            for (const char c : text) {
                if (c == ',')
                    parts.emplace_back();
                else
                    parts.back() += c;
            }
            double* values[3] = {&o.regionX, &o.regionY, &o.regionSize};
            // The count is tested first, which also keeps parts[i] in range. "0.5,0.4" has two
            // parts, so all three values become NaN, not just the missing one.
            for (size_t i = 0; i < 3; ++i)
                *values[i] = parts.size() == 3 && IsDecimalNumber(parts[i]) ? std::stod(parts[i]) : std::nan("");
        },
        "person: the part of the picture the network looks at: X,Y,SIZE (its centre 0..1 from the left and the top, "
        "its size 0.1..1 of the picture; default 0.5,0.5,1)")
        ->type_name("X,Y,SIZE");
    // This option and the two after it set a flag along with the value, so that giving the default
    // value explicitly still counts as given and is refused without --matte person.
    command->add_option_function<double>(
        "--matte-follow", [&o](const double& v) {
            o.follow = v;
            o.followGiven = true;
        },
        "person: 0..1, how much the region follows the person from the last frames' matte (default 0: fixed)")
        ->type_name("FLOAT");
    command->add_option_function<double>(
        "--matte-refine", [&o](const double& v) {
            o.refine = v;
            o.refineGiven = true;
        },
        "person: 0..1, how closely the matte's edge follows the picture's own edges (default 1)")
        ->type_name("FLOAT");
    command->add_option_function<double>(
        "--matte-smooth", [&o](const double& v) {
            o.smooth = v;
            o.smoothGiven = true;
        },
        "person: 0..1, how much flicker is smoothed away over frames (default 0.5)")
        ->type_name("FLOAT");
    if (withPreview)
        command->add_flag("--matte-preview", o.preview,
                          "Write the matte itself as grey (white: the person) instead of running the plugin, to tune it");
}

namespace {

// --matte-learn: a count of frames, or FROM-TO.
int ParseLearn(const std::string& text, MatteSettings* settings) {
    const std::string usage = "--matte-learn takes N (frames sampled across the clip, 1 to 10000) or FROM-TO "
                              "(seconds or frames where the background is empty: 2-5.5, 0f-40f), not '" + text + "'";
    // The first dash can split the text because neither end may carry a sign: ParseTimeOrFrames
    // refuses a minus.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return Fail(kExitUsage, usage);
        // More than six digits are turned into 0, which the range test below refuses, so stoll
        // never sees a number it cannot hold.
        const long long n = text.size() > 6 ? 0 : std::stoll(text);
        if (n < 1 || n > 10000) return Fail(kExitUsage, "--matte-learn must be between 1 and 10000 frames");
        settings->learnFrames = static_cast<int>(n);
        return kExitOk;
    }
    // Both ends must use one unit, since a single learnInFrames flag describes them: "2-40f" is
    // refused.
    TimeOrFrames from, to;
    if (!ParseTimeOrFrames(text.substr(0, dash), &from) || !ParseTimeOrFrames(text.substr(dash + 1), &to) ||
        from.InFrames() != to.InFrames())
        return Fail(kExitUsage, usage + " (both ends in seconds or both in frames)");
    settings->learnRange = true;
    settings->learnInFrames = from.InFrames();
    // "0f-40f" stores 0 and 40 with learnInFrames set; "2-5.5" stores 2.0 and 5.5 with it clear.
    // Frame numbers have at most 12 digits, which a double holds exactly.
    settings->learnFrom = from.InFrames() ? static_cast<double>(from.frames) : from.seconds;
    settings->learnTo = to.InFrames() ? static_cast<double>(to.frames) : to.seconds;
    // Equal ends are allowed.
    if (settings->learnTo < settings->learnFrom)
        return Fail(kExitUsage, "--matte-learn " + text + " ends before it starts");
    // Every frame of a named range is used, up to the most a plate is built from.
    settings->learnFrames = 255;
    return kExitOk;
}

}  // namespace

// Settings are reset first, so with no matte, and with person, they are returned at their
// defaults. After a failure they may be partly filled and should not be used.
int CheckMatteOptions(const MatteOptions& o, MatteSettings* settings) {
    *settings = MatteSettings{};
    // Matched without regard to case, as bg and key: are.
    const bool person = EqualsIgnoreCase(o.source, "person");
    // Tested before the empty source, so these options are also refused when --matte is missing
    // altogether.
    if (!person && (o.regionGiven || o.followGiven || o.refineGiven || o.smoothGiven))
        return Fail(kExitUsage, "--matte-region, --matte-follow, --matte-refine and --matte-smooth set --matte person");
    if (o.source.empty()) {
        if (!o.bgOptions.empty())
            return Fail(kExitUsage, o.bgOptions.front() + " tunes --matte bg, which is not given: add --matte bg");
        if (o.preview) return Fail(kExitUsage, "--matte-preview needs --matte");
        return kExitOk;
    }
    if (person) {
        if (!o.bgOptions.empty()) return Fail(kExitUsage, o.bgOptions.front() + " tunes --matte bg, not person");
        // Qor Alpha runs it as an effect of the chain: nothing in front of the input.
        auto unit = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
        // The region is only tested when given, whereas the three values below are tested every
        // time and so need defaults from 0 to 1.
        if (o.regionGiven && !(unit(o.regionX) && unit(o.regionY) && std::isfinite(o.regionSize) &&
                               o.regionSize >= 0.1 && o.regionSize <= 1.0))
            return Fail(kExitUsage, "--matte-region is X,Y,SIZE: X and Y from 0 to 1, SIZE from 0.1 to 1 (e.g. 0.5,0.4,0.6)");
        if (!unit(o.follow)) return Fail(kExitUsage, "--matte-follow must be between 0 and 1");
        if (!unit(o.refine)) return Fail(kExitUsage, "--matte-refine must be between 0 and 1");
        if (!unit(o.smooth)) return Fail(kExitUsage, "--matte-smooth must be between 0 and 1");
        return kExitOk;
    }
    std::string error;
    if (!ParseMatte(o.source, settings, &error)) return Fail(kExitUsage, "--matte: " + error);
    // Past this point a key or a clip has no bg options recorded, so the checks below see only
    // default values for it and matter for bg alone.
    if (settings->kind != MatteSettings::Kind::Background && !o.bgOptions.empty())
        return Fail(kExitUsage, o.bgOptions.front() + " tunes --matte bg, not " + settings->Describe());
    if (const int status = ParseLearn(o.learn, settings); status != kExitOk) return status;
    if (!std::isfinite(o.threshold) || o.threshold <= 0.0 || o.threshold > 10000.0)
        return Fail(kExitUsage, "--matte-threshold must be a positive number up to 10000");
    // Lowered once, because the result is compared here and again when dropShadows is set.
    const std::string shadows = Lower(o.shadows);
    if (shadows != "drop" && shadows != "keep") return Fail(kExitUsage, "--matte-shadows is drop or keep");
    if (o.clean < 0 || o.clean > 32) return Fail(kExitUsage, "--matte-clean must be between 0 and 32 pixels");
    if (!o.plate.empty()) {
        if (!FileExists(o.plate)) return Fail(kExitUsage, "--matte-plate: picture not found: " + o.plate);
        // Only a FROM-TO range conflicts with a plate. A plain count passes, as it cannot be told
        // here from the default.
        if (settings->learnRange) return Fail(kExitUsage, "give --matte-plate or --matte-learn FROM-TO, not both");
    }
    settings->plate = o.plate;
    settings->threshold = o.threshold;
    settings->dropShadows = shadows == "drop";
    settings->clean = o.clean;
    settings->preview = o.preview;
    // A frame pattern stands for many files, and none need exist under the pattern's own name, so
    // it skips this test.
    if (settings->kind == MatteSettings::Kind::Clip && !FileExists(settings->clip) &&
        !(FramePattern::Looks(settings->clip)))
        return Fail(kExitUsage, "--matte: matte file not found: " + settings->clip);
    return kExitOk;
}

// On success *source is replaced by a MattedSource built around the old one, so the caller keeps
// reading through the same pointer. The old source is handed over to Open, so after a failure
// there the caller must not go on reading from *source. With no active matte nothing changes.
int ApplyMatte(std::unique_ptr<FrameSource>* source, const std::string& inputPath, const MatteSettings& settings,
               bool tell) {
    if (!settings.Active()) return kExitOk;
    // A render has no camera to learn from as it plays: a still picture or a scene has no empty
    // background to find.
    if (settings.kind == MatteSettings::Kind::Background && settings.plate.empty() && (*source)->Info().endless)
        return Fail(kExitUsage, "--matte bg learns the empty background from a clip; '" + inputPath +
                                    "' is a single picture or a scene. Fix: --matte-plate FILE, a picture of the "
                                    "empty background");
    std::vector<std::string> notes;
    std::string error;
    bool asked = false;
    std::unique_ptr<MattedSource> matted =
        MattedSource::Open(std::move(*source), inputPath, settings, &notes, &error, &asked);
    // The asked flag, set by Open, separates a request that cannot be met (exit code 2) from a
    // failure while working (exit code 1).
    if (!matted) return Fail(asked ? kExitUsage : kExitRuntime, error);
    // Without tell, neither the notes nor a warning handler is passed on, but errors are still
    // printed.
    if (tell) {
        for (const std::string& note : notes) Note(note);
        matted->SetWarn([](const std::string& warning) { Warn(warning); });
    }
    *source = std::move(matted);
    return kExitOk;
}

// Leaves a given path as it is, without testing that it exists, and fills an empty one with the
// default plugin's path.
int ResolvePluginArgument(std::string* plugin) {
    if (!plugin->empty()) {
        // A picture or a clip in the plugin's place is a forgotten --in, not a library.
        const std::string ext = FileExtension(*plugin);
        if (IsPictureExtension(ext) || IsVideoExtension(ext) || FramePattern::Looks(*plugin))
            return Fail(kExitUsage, "'" + *plugin + "' was taken as the plugin (the first argument); give the input "
                                    "with --in " + *plugin);
        return kExitOk;
    }
    *plugin = FindDefaultPlugin();
    if (!plugin->empty()) return kExitOk;
    // Listing every candidate path shows the user where a plugin would have been found.
    std::string looked;
    for (const std::string& candidate : DefaultPluginCandidates()) looked += "\n  " + candidate;
    return Fail(kExitUsage, "no plugin given and none found beside fxhost; give one with --plugin PATH. Looked in:" +
                                looked);
}

// Turns a preset argument into a path. The order sets the precedence: an existing file or anything
// with a slash first, then FindPreset, then a match that ignores case. A file in the current
// folder therefore wins over a shipped preset of the same name.
int ResolvePresetArgument(std::string* preset) {
    // A path is left as it is, so that a missing file is reported as one.
    if (preset->empty()) return kExitOk;
    std::error_code ec;
    // Only a regular file is read: a device or a FIFO could grow without end or block.
    // A folder is looked up by name below, as before; a device or a FIFO is refused unread.
    if (std::filesystem::exists(*preset, ec) && !std::filesystem::is_directory(*preset, ec)) {
        if (!std::filesystem::is_regular_file(*preset, ec))
            return Fail(kExitUsage, "--preset '" + *preset + "' is not a regular file");
        // If the size cannot be read, file_size returns the largest value of its type, so the file
        // is refused here as well.
        if (std::filesystem::file_size(*preset, ec) > Preset::kMaxFileBytes)
            return Fail(kExitUsage, "--preset '" + *preset + "' is larger than a preset can be: at most " +
                                        std::to_string(Preset::kMaxFileBytes) + " bytes are read");
    }
    // "looks/soft.json" is returned even when it is missing, and whatever opens it reports that. A
    // folder with a bare name goes on to the lookup.
    if (FileExists(*preset) || preset->find_first_of("/\\") != std::string::npos) return kExitOk;
    const std::string found = FindPreset(*preset);
    if (!found.empty()) {
        *preset = found;
        return kExitOk;
    }
    // Names are matched as parameter names and labels are: without regard to case.
    const std::vector<PresetEntry> presets = ListPresets();
    // Reached only when FindPreset found nothing; the first match in the order of ListPresets
    // wins.
    for (const PresetEntry& e : presets) {
        if (EqualsIgnoreCase(e.name, *preset)) {
            *preset = e.path;
            return kExitOk;
        }
    }
    std::string names;
    for (const PresetEntry& e : presets) names += (names.empty() ? "" : ", ") + e.name;
    // With no names to offer, the message lists the searched folders instead.
    if (names.empty()) {
        std::string looked;
        for (const std::string& folder : DefaultPresetFolderCandidates()) looked += "\n  " + folder;
        return Fail(kExitUsage, "preset '" + *preset + "' is neither a file nor a shipped preset, and no presets "
                                "were found. Looked in:" + looked);
    }
    return Fail(kExitUsage, "preset '" + *preset + "' is neither a file nor a shipped preset; presets are: " + names);
}

// Works on the renderer directly and stops at the first bad option, so after a failure some events
// may already be held. Treat a failure as the end of the run.
int ApplyHostOptions(const HostOptions& o, const ParamTable& table, HostRenderer& renderer) {
    for (const std::string& name : o.holds) {
        const ParamInfo* p = table.Find(name);
        if (!p) return Fail(kExitUsage, "--hold: unknown parameter '" + name + "'; parameters are: " + table.ListNames());
        // Only events can be held, so a parameter of another kind is a usage error that names its
        // real kind.
        if (!p->IsEvent()) return Fail(kExitUsage, "--hold: '" + p->name + "' is " + p->KindWithArticle() + ", not an event");
        renderer.SetEventHeld(p->index, true);
    }
    // Set even without --fft, and the same rate is used below to build the spectrum, so the two
    // agree.
    renderer.SetSampleRate(kHostSampleRate);
    if (o.fft.empty()) return kExitOk;
    FftSignal signal;
    std::string error;
    if (!FftSignal::Parse(o.fft, &signal, &error)) return Fail(kExitUsage, error);
    bool any = false;
    for (const ParamInfo& p : table.Params()) {
        // A buffer parameter can serve other uses; only those marked for FFT data receive the
        // signal.
        if (!p.IsBuffer() || p.usage != ffgl::FF_USAGE_FFT) continue;
        // Each buffer gets a spectrum of its own length, so a plugin may have several of different
        // sizes.
        renderer.SetBuffer(p.index, signal.Spectrum(p.elementCount, kHostSampleRate));
        any = true;
    }
    // A plugin without such a buffer can still render, so this is a warning and the exit code
    // stays 0.
    if (!any) Warn("--fft: the plugin has no spectrum buffer; the signal is not sent");
    return kExitOk;
}

// Opens the plugin in a session of its own that ends on return. False means either that it takes
// input or that it could not be opened; the error text is dropped, so a caller that needs the
// reason must open it again.
bool PluginTakesNoInput(const std::string& plugin) {
    PluginSession session;
    std::string error;
    return session.Open(plugin, &error) && session.Capabilities().maxInputs == 0;
}

// Tests the target without writing anything, so a bad path can be refused before any work is done.
int CheckSavePresetTarget(const std::string& path, bool overwrite) {
    if (path.empty()) return kExitOk;
    if (!ParentFolderExists(path)) return Fail(kExitUsage, "folder for --save-preset does not exist: " + path);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a missing file does not pass as a free
    // name. The status call below follows the link, finds no regular file and refuses it.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(status)) return kExitOk;
    // A device or a folder is never replaced: the rename would put a file in its place.
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec)))
        return Fail(kExitUsage, "--save-preset '" + path + "' is not a regular file");
    std::string error;
    if (!MayWriteOutput(path, overwrite, &error)) return Fail(kExitUsage, "--save-preset: " + error);
    return kExitOk;
}

void AddPresetsCommand(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("presets", "List the presets that ship with fxhost (use one with --preset NAME); "
                                                  "with --fx PLUGIN ..., those that fit each effect of the chain");
    AddChainOption(cmd);
}

// Finding no presets is reported with the searched folders, yet it still counts as success.
int RunPresets() {
    const std::vector<PresetEntry> presets = ListPresets();
    if (presets.empty()) {
        std::printf("no presets found beside fxhost. Looked in:\n");
        for (const std::string& folder : DefaultPresetFolderCandidates()) std::printf("  %s\n", folder.c_str());
        return kExitOk;
    }
    size_t width = 0;
    // A first pass finds the longest name, so that the descriptions line up in one column.
    for (const PresetEntry& e : presets) width = std::max(width, e.name.size());
    for (const PresetEntry& e : presets) {
        std::string description;
        std::ifstream in(e.path, std::ios::binary);
        // With exceptions turned off, a file that is missing or not valid JSON gives a value that
        // is not an object. The preset is then still listed, with an empty description.
        const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
        // The contains test must come before the lookup, because operator[] on a const JSON object
        // must not be given a missing key.
        if (root.is_object() && root.contains("description") && root["description"].is_string())
            description = root["description"].get<std::string>();
        std::printf("%-*s  %s\n", static_cast<int>(width), e.name.c_str(), description.c_str());
    }
    return kExitOk;
}
