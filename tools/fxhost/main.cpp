// fxhost: a headless FFGL 2 host for rendering and inspecting plugins.
#include "CliSupport.h"
#include "InfoCommand.h"
#include "LiveCommand.h"
#include "RenderCommand.h"
#include "SheetCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

namespace {

bool HasSubcommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->check_name(name)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"fxhost: a headless FFGL 2 host (EGL, OpenGL 4.1 core). Renders pictures, sequences and videos "
                 "through a plugin offline.\nTry: fxhost render PLUGIN --in demo:figure --out figure.mp4"};
    app.require_subcommand(1);

    InfoOptions info;
    RenderOptions render;
    SheetOptions sheet;
    AddInfoCommand(app, info);
    AddRenderCommand(app, render);
    AddSheetCommand(app, sheet);
    LiveOptions live;
    AddLiveCommand(app, live);

    // CLI11 would only say "a subcommand is required" for a misspelt one.
    if (argc > 1 && argv[1][0] != '-' && !HasSubcommand(app, argv[1])) {
        Fail(kExitUsage, std::string("unknown command '") + argv[1] + "'; commands are: info, render, sheet");
        std::fprintf(stderr, "run 'fxhost --help' for usage\n");
        return kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Fail(kExitUsage, e.what());
        std::fprintf(stderr, "run 'fxhost --help' or 'fxhost COMMAND --help' for usage\n");
        return kExitUsage;
    }

    try {
        if (app.got_subcommand("info")) return RunInfo(info);
        if (app.got_subcommand("render")) return RunRender(render);
        if (app.got_subcommand("sheet")) return RunSheet(sheet);
        if (app.got_subcommand("live")) return RunLive(live);
    } catch (const std::exception& e) {
        return Fail(kExitRuntime, e.what());
    }
    return Fail(kExitUsage, "no command given");
}
