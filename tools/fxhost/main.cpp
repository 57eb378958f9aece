// fxhost: a headless FFGL 2 host for rendering and inspecting plugins.
#include "ChainOptions.h"
#include "CliSupport.h"
#include "HostOptions.h"
#include "InfoCommand.h"
#include "LiveCommand.h"
#include "RenderCommand.h"
#include "SheetCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#ifndef FXHOST_VERSION
// The fallback applies when the build defines no FXHOST_VERSION; --version then prints "fxhost
// unknown" before the bracketed text.
#define FXHOST_VERSION "unknown"
#endif

namespace {

// The empty filter makes get_subcommands return every registered command; the overload without
// arguments lists just the ones already parsed, which is none before app.parse.
bool HasSubcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->check_name(name)) return true;
    return false;
}

std::string CommandNames(const CLI::App& app) {
    std::string names;
    // The separator goes in front of each name but the first, so two commands give "info, render"
    // with no trailing comma.
    for (const CLI::App* sub : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// fxhost help [COMMAND]: the same text as COMMAND --help.
int RunHelp(const CLI::App& app, const std::string& command) {
    // Without a command, helpTopic is still empty and the general help is printed.
    if (command.empty()) {
        std::printf("%s", app.help().c_str());
        return kExitOk;
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->check_name(command)) {
            std::printf("%s", sub->help().c_str());
            return kExitOk;
        }
    }
    return Fail(kExitUsage, "unknown command '" + command + "'; commands are: " + CommandNames(app));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"fxhost: a headless FFGL 2 host (EGL, OpenGL 4.1 core). Renders pictures, sequences and videos "
                 "through a plugin offline: effects, generators and mixers.\n"
                 "Try: fxhost render --in demo:figure --out figure.mp4   (the plugin beside fxhost is the default)"};
    // Exactly one command is required; with none, app.parse throws a ParseError, which ends below
    // as a usage error.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("fxhost ") + FXHOST_VERSION +
                                          " (Qor Dotweaver; FFGL 2 host, OpenGL 4.1 core)");

    // The parser writes into these objects during app.parse, so they are declared here, where they
    // outlive both the parse and the run.
    InfoOptions info;
    RenderOptions render;
    SheetOptions sheet;
    std::string helpTopic;
    AddInfoCommand(app, info);
    AddRenderCommand(app, render);
    AddSheetCommand(app, sheet);
    LiveOptions live;
    AddLiveCommand(app, live);
    AddPresetsCommand(app);
    app.add_subcommand("help", "Show the options of a command: fxhost help COMMAND")
        ->add_option("command", helpTopic, "Command to explain");
    RequireDecimalNumbers(app);

    // CLI11 would only say "a subcommand is required" for a misspelt one.
    if (argc > 1 && argv[1][0] != '-' && !HasSubcommand(app, argv[1])) {
        // Reached when the first argument is a bare word that names no command: "fxhost rendr"
        // stops here, while "fxhost --version" goes on to the parser.
        Fail(kExitUsage, std::string("unknown command '") + argv[1] + "'; commands are: " + CommandNames(app));
        std::fprintf(stderr, "run 'fxhost --help' for usage\n");
        return kExitUsage;
    }

    // --fx segments are taken out first: the options after each belong to that effect.
    ChainArguments chain;
    if (const int s = SplitChainArguments(argc, argv, &chain); s != kExitOk) {
        std::fprintf(stderr, "run 'fxhost --help' or 'fxhost help COMMAND' for usage\n");
        return s;
    }
    // CLI11 wants an argv-style array whose first entry is the program name. The pointers refer to
    // the strings in chain.rest, so that vector must stay unchanged until the parse is over.
    std::vector<char*> rest;
    for (std::string& token : chain.rest) rest.push_back(token.data());
    try {
        app.parse(static_cast<int>(rest.size()), rest.data());
    } catch (const CLI::CallForHelp& e) {
        // CLI11 derives the help and version exceptions from ParseError, so they have to be caught
        // before it. For them app.exit prints the text and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Fail(kExitUsage, e.what());
        std::fprintf(stderr, "run 'fxhost --help' or 'fxhost help COMMAND' for usage\n");
        return kExitUsage;
    }

    try {
        if (app.got_subcommand("help")) return RunHelp(app, helpTopic);
        if (app.got_subcommand("presets")) {
            // The presets command takes no plugin, settings or preset of its own, so with a chain
            // ResolveChain gets empty values for them and works from the chain arguments alone.
            if (!chain.used) return RunPresets();
            std::vector<EffectSpec> effects;
            if (const int s = ResolveChain(chain, "", {}, "", {}, &effects); s != kExitOk) return s;
            return RunPresetsChain(effects);
        }
        if (app.got_subcommand("info")) {
            // A single plugin is resolved in place in info.plugin; a chain goes into a list of
            // effects and takes the other report.
            if (!chain.used) {
                if (const int s = ResolvePluginArgument(&info.plugin); s != kExitOk) return s;
                return RunInfo(info);
            }
            std::vector<EffectSpec> effects;
            if (const int s = ResolveChain(chain, info.plugin, {}, "", {}, &effects); s != kExitOk) return s;
            return RunInfoChain(info, effects);
        }
        if (app.got_subcommand("render")) {
            // The first step that fails ends the command with its own exit code. AddPersonMatte
            // works on the chain that ResolveChain has filled, so it has to come after it.
            if (const int s = TakeInputs(render.host, &render.input); s != kExitOk) return s;
            if (const int s = ResolveChain(chain, render.plugin, render.sets, render.preset, render.host.holds,
                                           &render.chain);
                s != kExitOk)
                return s;
            if (const int s = AddPersonMatte(render.matte, &render.chain); s != kExitOk) return s;
            return RunRender(render);
        }
        if (app.got_subcommand("sheet")) {
            // Sheets have no host options, so the holds argument that render fills from
            // render.host is empty here and for live.
            if (const int s = ResolveChain(chain, sheet.plugin, sheet.sets, sheet.preset, {}, &sheet.chain); s != kExitOk)
                return s;
            if (const int s = AddPersonMatte(sheet.matte, &sheet.chain); s != kExitOk) return s;
            return RunSheet(sheet);
        }
        if (app.got_subcommand("live")) {
            if (const int s = ResolveChain(chain, live.plugin, live.sets, live.preset, {}, &live.chain); s != kExitOk)
                return s;
            if (const int s = AddPersonMatte(live.matte, &live.chain); s != kExitOk) return s;
            return RunLive(live);
        }
    } catch (const std::exception& e) {
        // Exceptions from resolving or running a command become a runtime exit code instead of
        // ending the process through std::terminate.
        return Fail(kExitRuntime, e.what());
    }
    // The parser has already insisted on a command, so this is reached just for one that has no
    // branch above.
    return Fail(kExitUsage, "no command given");
}
