/*
 * Renders one input once for each pair of parameter values and places the final picture of each
 * run on one labelled PNG. RunSheet checks the options, measures the input, loads the effects,
 * creates the GL context, picks the two axes and then renders the cells one by one. That order
 * matters: the axes come from the loaded plugin's parameter table, and the layout needs both the
 * axes and the cell size. Cells share a SheetJob, but each opens the input anew and builds its own
 * effect chain. A failing step ends the command with its exit code, and the PNG is written only
 * after the last cell.
 */
#include "SheetCommand.h"

#include "CliSupport.h"
#include "FrameLoop.h"
#include "HostOptions.h"
#include "JobSupport.h"
#include "OutputGuard.h"
#include "RenderCommand.h"
#include "hostkit/ContactSheet.h"
#include "hostkit/FrameSink.h"
#include "hostkit/DemoScene.h"
#include "hostkit/EffectChain.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/PluginSession.h"
#include "hostkit/Progress.h"
#include "hostkit/VideoIO.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Limit for each side given with --size.
constexpr int kMaxCellSide = 4096;
constexpr int kMaxCells = 256;
// Limit for the frames of one cell; the whole sheet may render this many times its number of
// cells.
constexpr int kMaxFrames = 10000;
// Cells default to this width (the input's aspect kept), large enough for the dot screens to read.
constexpr int kDefaultCellWidth = 480;

// Checks what can be judged before the input is opened or a plugin loaded. The cell size is
// written only when --size is given; otherwise it stays as the caller set it, for SizeTheCells to
// fill.
int CheckOptions(const SheetOptions& o, int* cellWidth, int* cellHeight, MatteSettings* matte) {
    std::string error;
    if (!o.size.empty() && !ParseSize(o.size, kMaxCellSide, cellWidth, cellHeight, &error))
        return Fail(kExitUsage, error);
    if (o.frames < 1 || o.frames > kMaxFrames)
        return Fail(kExitUsage, "--frames must be between 1 and " + std::to_string(kMaxFrames));
    if (const int status = CheckClockOptions(o.fps, o.bpm, o.time); status != kExitOk) return status;
    if (!o.start.empty() && !o.at.empty()) return Fail(kExitUsage, "give --start or --at, not both");
    // Parsed here only to reject bad text early. Turning seconds into a frame number needs the
    // input's rate, so FirstFrameOfCells parses the text again.
    TimeOrFrames point;
    if (!o.start.empty() && !ParseTimeOrFrames(o.start, &point))
        return Fail(kExitUsage, "bad --start '" + o.start + "': seconds (2.5, 1:02.5) or frames (75f)");
    if (!o.at.empty() && !ParseTimeOrFrames(o.at, &point))
        return Fail(kExitUsage, "bad --at '" + o.at + "': seconds (2.5, 1:02.5) or frames (75f)");
    for (const EffectSpec& effect : o.chain)
        if (!FileExists(effect.plugin)) return Fail(kExitUsage, "plugin file not found: " + effect.plugin);
    if (o.output.empty()) return Fail(kExitUsage, "--out needs a file name");
    // A name that looks like a frame pattern stands for many files, while a sheet is a single
    // picture.
    if (FileExtension(o.output) != ".png" || FramePattern::Looks(o.output))
        return Fail(kExitUsage, "--out of a sheet must be one .png file: " + o.output);
    if (!ParentFolderExists(o.output)) return Fail(kExitUsage, "folder for --out does not exist: " + o.output);
    if (IsFolder(o.output)) return Fail(kExitUsage, "--out names a folder, not a file: " + o.output);
    if (!MayWriteOutput(o.output, o.overwrite, &error)) return Fail(kExitUsage, error);
    // Must come before the list below, which reads the resolved matte to learn whether a clip file
    // is involved.
    if (const int status = CheckMatteOptions(o.matte, matte); status != kExitOk) return status;
    // The sheet must not replace what it reads: the input, the matte clip or the preset, by any name.
    const std::vector<NamedFile> reads = {
        {"--in", DemoScene::IsDemoSource(o.input) ? std::string() : o.input},
        {"--matte", matte->kind == MatteSettings::Kind::Clip ? matte->clip : std::string()},
        {"--preset", o.preset}};
    return CheckWritesSpareReads(reads, {{"--out", o.output}});
}

// Where each cell starts: at --start, or --frames - 1 frames before --at, so the cell shows the
// frame at --at with what came before it rendered first.
int FirstFrameOfCells(const SheetOptions& o, const SourceInfo& info, std::int64_t* first) {
    // CheckOptions has ruled out both being given, so at most one of the two is non-empty. With
    // neither, *first keeps the caller's value.
    const std::string& text = o.at.empty() ? o.start : o.at;
    if (text.empty()) return kExitOk;
    TimeOrFrames point;
    ParseTimeOrFrames(text, &point);
    // Seconds are counted at the input's own rate when it reports one; --fps fills in otherwise.
    const double fps = info.fps > 0.0 ? info.fps : o.fps;
    // Seconds round up to the first frame at or after that time: at 30 fps, 2.5 s gives 75 and
    // 2.51 s (75.3) gives 76. The small subtraction keeps a product that lands a hair above 75
    // through floating-point error from becoming 76.
    const std::int64_t frame = point.InFrames() ? point.frames
                                                : static_cast<std::int64_t>(std::ceil(point.seconds * fps - 1e-6));
    const std::string option = (o.at.empty() ? "--start " : "--at ") + text;
    // An endless input, or one that reports no frame count, has no end to check against. Frames
    // count from 0, so with 100 frames 99f passes and 100f is refused.
    if (!info.endless && info.frameCount > 0 && frame >= info.frameCount)
        return Fail(kExitUsage, option + " is past the end of the input, which has " + std::to_string(info.frameCount) +
                                    " frames: the last frame is " + std::to_string(info.frameCount - 1) + "f");
    *first = o.at.empty() ? frame : std::max<std::int64_t>(0, frame - (o.frames - 1));
    return kExitOk;
}

// The cells' size (the input's aspect, unless --size gives it) and the input frame each cell starts at.
int SizeTheCells(const SheetOptions& o, const SourceRequest& request, int* cellWidth, int* cellHeight,
                 std::int64_t* firstFrame) {
    int status = kExitOk;
    // This source is only asked for its Info and closes on return. On failure OpenInput leaves the
    // exit code in status.
    std::unique_ptr<FrameSource> probe = OpenInput(request, &status);
    if (!probe) return status;
    if (const int pointStatus = FirstFrameOfCells(o, probe->Info(), firstFrame); pointStatus != kExitOk)
        return pointStatus;
    // An input narrower than the default width keeps its own width, so cells are not enlarged:
    // 1920x1080 gives 480x270, while 320x240 stays as it is. The height is held to at least 1
    // because a very wide, flat input could round to 0.
    if (o.size.empty()) {
        const SourceInfo& info = probe->Info();
        *cellWidth = std::min(kDefaultCellWidth, info.width);
        *cellHeight = std::max(1, static_cast<int>(std::lround(static_cast<double>(info.height) * *cellWidth / info.width)));
    }
    return kExitOk;
}

// Loads the chain, whose effects must each take one input; names label a chain's effects.
int LoadTheEffects(const SheetOptions& o, LoadedChain* effects, std::vector<std::string>* names) {
    ChooseShaderClock(false);
    BuildProgramsAtInit();
    if (const int openStatus = effects->Open(o.chain); openStatus != kExitOk) return openStatus;
    // The sheet opens a single input, so an effect that cannot run with one is refused before any
    // rendering.
    for (size_t i = 0; i < effects->Size(); ++i)
        if (effects->Session(i).Capabilities().minInputs > 1)
            return Fail(kExitRuntime, "plugin '" + o.chain[i].plugin + "' needs more than one input");
    if (const int shape = effects->CheckShape(false); shape != kExitOk) return shape;
    // A lone plugin gets an empty name, which still keeps one entry per effect.
    for (size_t i = 0; i < effects->Size(); ++i) names->push_back(o.chain.size() > 1 ? effects->Name(i) : std::string());
    return kExitOk;
}

// The parameters the rows and the columns vary, as given or the defaults for the table.
int ChooseTheAxes(const SheetOptions& o, const ParamTable& table, SheetAxis* rows, SheetAxis* cols, std::string* error) {
    // Axes given by the user are parsed first, so that each default can be told which parameter
    // the other axis already holds. With both left out, the rows are chosen first and the columns
    // then take the rows' parameter into account.
    if (!o.rows.empty() && !ParseSheetAxis(table, o.rows, rows, error)) return Fail(kExitUsage, "--rows: " + *error);
    if (!o.cols.empty() && !ParseSheetAxis(table, o.cols, cols, error)) return Fail(kExitUsage, "--cols: " + *error);
    if (o.rows.empty()) *rows = DefaultSheetRows(table, cols->param);
    if (o.cols.empty()) *cols = DefaultSheetColumns(table, rows->param);
    // The null test lets through a sheet where neither axis has a parameter; two null pointers
    // would otherwise count as the same one.
    if (rows->param && rows->param == cols->param) return Fail(kExitUsage, "--rows and --cols name the same parameter");
    // The limit is on the product: 16 by 16 makes 256 and passes, 16 by 17 makes 272 and is
    // refused.
    if (static_cast<int>(rows->Count()) * static_cast<int>(cols->Count()) > kMaxCells)
        return Fail(kExitUsage, "a sheet holds at most " + std::to_string(kMaxCells) + " cells");
    return kExitOk;
}

// One parameter varied (the other axis has one step): its cells wrap into a near-square grid,
// close to the cells' own aspect, rather than one long row or column.
void GridShape(int rowCount, int colCount, int* gridRows, int* gridCols) {
    *gridRows = rowCount;
    *gridCols = colCount;
    // True when exactly one axis has a single step and there are more than 3 cells; a real table
    // keeps its shape. For 1 row of 7, the square root rounds up to 3 columns, and (7 + 2) / 3
    // gives 3 rows, with two places left empty at the end.
    if ((rowCount == 1) != (colCount == 1) && rowCount * colCount > 3) {
        const int n = rowCount * colCount;
        *gridCols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        *gridRows = (n + *gridCols - 1) / *gridCols;
    }
}

// Joins the effects in chain order with " > ", then adds the input and the display name of each
// axis that has a parameter.
std::string SheetTitle(const SheetOptions& o, LoadedChain& effects, const SheetAxis& rows, const SheetAxis& cols) {
    std::string title;
    for (size_t i = 0; i < effects.Size(); ++i) title += (i ? " > " : "") + effects.Session(i).Identity().name;
    title += "  " + o.input;
    if (rows.param) title += "  rows: " + rows.param->displayName;
    if (cols.param) title += "  columns: " + cols.param->displayName;
    return title;
}

// What the cells of a sheet share.
struct SheetJob {
    // Apart from the flag, the sizes and the counters, the fields are references to objects owned
    // by RunSheet, so a job must not outlive that call. RunSheet fills it by position: a field
    // added or moved here must be matched there.
    const SheetOptions& o;
    const SourceRequest& request;
    const MatteSettings& matte;
    LoadedChain& effects;
    const std::vector<std::string>& names;
    bool anyHolds;
    int cellWidth, cellHeight;
    std::int64_t firstFrame;
    const SheetAxis& rows;
    const SheetAxis& cols;
    // Columns of the finished grid, which differ from the steps in cols once GridShape has wrapped
    // a single row or column.
    int gridCols;
    const HostTimeline& timeline;
    Progress& progress;
    ContactSheet& sheet;
    std::string& error;
    // Last, with a default, so the positional initialiser can leave it out. Each cell adds its
    // frames, which carries the progress count on to the next.
    std::int64_t done = 0;  // frames rendered by the cells so far
};

// Renders the cell in row r, column c from the input's start and places it on the sheet.
int RenderTheCell(SheetJob& job, int r, int c) {
    const SheetOptions& o = job.o;
    std::string& error = job.error;
    // Ends the progress display before the error is reported.
    auto fail = [&](int code, const std::string& message) {
        job.progress.Finish();
        return Fail(code, message);
    };
    const bool firstCell = r == 0 && c == 0;
    int status = kExitOk;
    // Opened anew for each cell, so that each one starts from the same frame whatever the cell
    // before it consumed.
    std::unique_ptr<FrameSource> source = OpenInput(job.request, &status);
    if (!source) return status;
    if (const int matteStatus = ApplyMatte(&source, o.input, job.matte, firstCell); matteStatus != kExitOk)
        return matteStatus;
    Image input;
    // Either call can fail without setting a message, which is taken to mean that there was no
    // picture to read.
    if (!source->SkipTo(job.firstFrame, &error) || !source->Next(&input, &error))
        return fail(kExitRuntime, error.empty() ? "the input has no frames" : error);
    // The input is the same for every cell, so one warning is enough for the sheet.
    if (firstCell) job.effects.WarnWhatCannotShow(input, job.matte.Active());
    // Fresh instances per cell, so no cell inherits another's motion or smoothing history.
    EffectChain renderer(job.effects.Libraries());
    renderer.SetNames(job.names);
    if (!renderer.Create(input, job.cellWidth, job.cellHeight, &error)) return fail(kExitRuntime, error);
    if (job.anyHolds)
        if (const int holdStatus = job.effects.ApplyHostOptions(HostOptions{}, renderer); holdStatus != kExitOk)
            return holdStatus;
    FrameLoop loop;
    loop.source = source.get();
    loop.chain = &renderer;
    loop.progress = &job.progress;
    loop.frames = o.frames;
    // Frames already rendered by earlier cells, so the bar runs once across the sheet instead of
    // restarting per cell.
    loop.progressBefore = job.done;
    loop.holdLastPicture = true;
    // The loop counts from 0 in each cell. Adding firstFrame gives the host clock the position in
    // the input, so with a start at frame 75 the cell's first frame gets the time of frame 75. All
    // cells see the same times.
    loop.clock = [&](std::int64_t frame) { return job.timeline.At(job.firstFrame + frame); };
    // The axis values go in after the frame's own values, so the varied parameter wins when both
    // set it; swapping the steps would let the shared value overwrite the cell's. They go to the
    // last effect because the axes were picked from its table. An axis without a parameter is
    // skipped.
    loop.applyValues = [&](EffectChain& cell, std::int64_t frame) {
        job.effects.ApplyFrame(cell, frame);
        if (job.rows.param) cell.Last().Apply(job.rows.values[static_cast<size_t>(r)]);
        if (job.cols.param) cell.Last().Apply(job.cols.values[static_cast<size_t>(c)]);
    };
    // Nothing is kept per frame. Only the picture left after the loop is read back, and returning
    // true lets the loop go on.
    loop.useOutput = [](EffectChain&, std::int64_t, std::string*) { return true; };
    std::int64_t cellDone = 0;
    const FrameLoop::Result result = loop.Run(&cellDone, &error);
    // Added before the result is examined, so the count includes what a stopped cell managed to
    // render.
    job.done += cellDone;
    if (result == FrameLoop::Result::Failed) return fail(kExitRuntime, error);
    // The PNG is written only after all cells are finished, so stopping here leaves no partial
    // sheet.
    if (result == FrameLoop::Result::Interrupted) {
        renderer.Release();
        fail(kExitInterrupted, "interrupted; nothing was written");
        return kExitInterrupted;
    }
    // One line per axis with a parameter, the same rule by which RunSheet counts labelLines for
    // the layout.
    std::vector<std::string> labels;
    if (job.rows.param) labels.push_back(job.rows.CellLabel(static_cast<size_t>(r)));
    if (job.cols.param) labels.push_back(job.cols.CellLabel(static_cast<size_t>(c)));
    // Numbers the cells row by row, then folds that number into the grid. Without wrapping this
    // gives back r and c. With 1 row of 7 wrapped to 3 columns, c = 5 gives k = 5, which lands in
    // grid row 1, column 2.
    const int k = r * static_cast<int>(job.cols.Count()) + c;
    // The picture has to be read back before Release gives up the renderer.
    job.sheet.PlaceCell(k / job.gridCols, k % job.gridCols, renderer.Last().ReadBackUpright(), labels);
    renderer.Release();
    return kExitOk;
}

}  // namespace

// The options are bound by reference and filled when the app parses its arguments, so o must stay
// alive until then. The defaults shown in the help are the values o holds at this call.
void AddSheetCommand(CLI::App& app, SheetOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "sheet", "Render one input with a grid of parameter settings into a labelled contact sheet (PNG)");
    AddPluginOption(cmd, o.plugin);
    AddChainOption(cmd);
    cmd->add_option("--in", o.input, kInputHelp)->required();
    cmd->add_option("--out", o.output, "Sheet picture (PNG)")->required();
    cmd->add_option("--rows", o.rows,
                    "Parameter down the rows: NAME (every option, or 4 values across a range) or NAME=v1,v2,... "
                    "(default: the first option parameter; in a chain, of the last effect)");
    cmd->add_option("--cols", o.cols,
                    "Parameter across the columns, as --rows (default: the first range parameter, 4 values)");
    cmd->add_option("--size", o.size, "Size of each cell WxH (default: 480 wide, the input's aspect)");
    cmd->add_option("--frames", o.frames, "Frames rendered per cell; the last one is shown")->capture_default_str();
    cmd->add_option("--start", o.start, "Where the cells start in the input: seconds (2.5, 1:02.5) or frames (75f)");
    cmd->add_option("--at", o.at,
                    "The frame every cell shows (seconds or 75f); the --frames - 1 frames before it are rendered first");
    cmd->add_option("--fps", o.fps, "Frames per second of the host clock")->capture_default_str();
    cmd->add_option("--time", o.time, "Host time of the first frame, in seconds")->capture_default_str();
    cmd->add_option("--bpm", o.bpm, "Tempo; the bar phase advances with host time")->capture_default_str();
    cmd->add_option("--preset", o.preset, "JSON file of parameter values for every cell (see render --help)");
    // One value per --set, and repeated uses add up. Without the limit of one, a vector option
    // would also swallow the words that follow it.
    cmd->add_option("--set", o.sets, "NAME=VALUE for every cell, by name or display name")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_flag("--quiet,-q", o.quiet, "No progress bar");
    cmd->add_flag("-y,--overwrite", o.overwrite, "Replace an existing sheet");
    AddMatteOptions(cmd, o.matte, false);
}

int RunSheet(const SheetOptions& o) {
    InstallInterruptHandler();
    int cellWidth = 0, cellHeight = 0;
    MatteSettings matte;
    if (const int status = CheckOptions(o, &cellWidth, &cellHeight, &matte); status != kExitOk) return status;
    // Checked before any rendering, so an unwritable target does not cost a full run.
    if (const int writable = CheckOutputWritable(o.output); writable != kExitOk) return writable;

    // A first look at the input gives the cell's aspect; each cell then reads it from the start.
    SourceRequest request;
    request.source = o.input;
    request.fps = o.fps;
    // Stays 0, the start of the input, when neither --start nor --at is given.
    std::int64_t firstFrame = 0;
    if (const int status = SizeTheCells(o, request, &cellWidth, &cellHeight, &firstFrame); status != kExitOk)
        return status;
    // Demo scenes are drawn at the cell size rather than scaled down.
    request.width = cellWidth;
    // Set only after the probe, which had to run first to find the size. The cells open their
    // sources with this completed request.
    request.height = cellHeight;

    std::string error;
    LoadedChain effects;
    std::vector<std::string> names;
    if (const int status = LoadTheEffects(o, &effects, &names); status != kExitOk) return status;

    bool anyHolds = false;
    for (const EffectSpec& effect : o.chain) anyHolds = anyHolds || !effect.holds.empty();

    // Declared before the keeper so that it is destroyed after it: GL objects need their context
    // while they are being freed.
    EglContext context;
    if (!context.Create(&error)) return Fail(kExitRuntime, "no GL context: " + error);
    // Lives for the whole sheet: it supplies the display names and keeps the plugins' compiled
    // programs cached between the cells' instances.
    EffectChain keeper(effects.Libraries());
    keeper.SetNames(names);
    // A blank 16x16 picture is enough to create the instances; this size has no bearing on the
    // cells, which create their own.
    if (!keeper.Create(Image(16, 16), 16, 16, &error)) return Fail(kExitRuntime, error);
    // In a chain, only the last effect's parameters are varied; the effects before it keep the
    // same settings in every cell.
    PluginSession& varied = effects.Session(effects.Size() - 1);
    if (const int planStatus = effects.BuildPlans(keeper); planStatus != kExitOk) return planStatus;
    const ParamTable& table = varied.Params();

    SheetAxis rows, cols;
    if (const int status = ChooseTheAxes(o, table, &rows, &cols, &error); status != kExitOk) return status;
    const int rowCount = static_cast<int>(rows.Count());
    const int colCount = static_cast<int>(cols.Count());

    // From 0 to 2 lines of text per cell, which the layout must know in advance to leave room for
    // them.
    const int labelLines = (rows.param ? 1 : 0) + (cols.param ? 1 : 0);
    int gridRows = 0, gridCols = 0;
    GridShape(rowCount, colCount, &gridRows, &gridCols);
    ContactSheet sheet(SheetLayout::Make(gridRows, gridCols, cellWidth, cellHeight, labelLines));
    sheet.SetTitle(SheetTitle(o, effects, rows, cols));

    const HostTimeline timeline(o.time, o.fps, static_cast<float>(o.bpm));
    // Widened before multiplying, so the product is formed in 64 bits. 3 rows by 4 columns at 30
    // frames each make 360.
    const std::int64_t total = static_cast<std::int64_t>(rowCount) * colCount * o.frames;
    Progress progress(total, Progress::ShouldShow(o.quiet, total));
    SheetJob job{o,       request,    matte, effects,  names,    anyHolds, cellWidth, cellHeight,
                 firstFrame, rows,    cols,  gridCols, timeline, progress, sheet,     error};
    // Row by row, starting with cell 0,0, which RenderTheCell relies on for its once-only
    // warnings. The first failure ends the sheet.
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < colCount; ++c)
            if (const int status = RenderTheCell(job, r, c); status != kExitOk) return status;
    const std::int64_t done = job.done;
    progress.Finish();
    keeper.Release();
    // The only place the sheet file is written, once every cell is in place.
    if (!sheet.Picture().WritePng(o.output, &error)) return Fail(kExitRuntime, error);
    std::printf("wrote %s (%dx%d, %d x %d cells of %dx%d, %lld frames in %s)\n", o.output.c_str(),
                sheet.Picture().Width(), sheet.Picture().Height(), gridRows, gridCols, cellWidth, cellHeight,
                static_cast<long long>(done), FormatSeconds(progress.Seconds()).c_str());
    return kExitOk;
}
