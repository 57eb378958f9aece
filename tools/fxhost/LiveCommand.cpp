/*
 * Adds the live subcommand and runs it: a window that shows one or more effects on an input until
 * the user quits. RunLive checks the options, opens the input, the plugins and the window in that
 * order, then hands them to LiveLoop. A pass of the loop answers keys, feeds the chain, sends the
 * controls' values, renders, shows the output and draws the HUD. LiveSession carries the state
 * between passes; its controls, timers and HUD names share one index per effect. Without
 * FXHOST_LIVE_WINDOW the options still parse, but RunLive just reports that live is not available.
 */
#include "LiveCommand.h"

#include "CliSupport.h"
#include "RenderCommand.h"

#include <CLI/CLI.hpp>

#ifdef FXHOST_LIVE_WINDOW
#include "JobSupport.h"
#include "hostkit/EffectChain.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/InputFeed.h"
#include "hostkit/InputThread.h"
#include "hostkit/LiveCamera.h"
#include "hostkit/LiveControls.h"
#include "hostkit/LiveHud.h"
#include "hostkit/PluginSession.h"
#include "hostkit/Preset.h"
#include "hostkit/WholeFile.h"
#include "hostkit/Window.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#endif

namespace {

// Printed under the command's help. The keys themselves are decided by ActionForKey, so a change
// there has to be repeated in this text by hand.
const char* const kKeysHelp =
    "Keys: Tab/Shift-Tab select a parameter, Left/Right change it (Shift: fine steps; options cycle), "
    "R reset it, Space restart the clip, S save a PNG, P save a preset, H heads-up display, Q/Esc quit. "
    "In a chain (--fx ... --fx ..., or --matte person) E/Shift-E picks the effect these keys act on "
    "(the heads-up display names it); P saves that effect's values";

}  // namespace

void AddLiveCommand(CLI::App& app, LiveOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "live", "Show a plugin live in a window on a clip, a picture, a demo scene or a camera, tuned from the keyboard");
    cmd->footer(kKeysHelp);
    cmd->add_option("plugin", o.plugin, "Plugin library (.so); default: the QorDotweaver plugin built with fxhost");
    AddChainOption(cmd);
    cmd->add_option("--in", o.input,
                    std::string(kInputHelp) + "; or a camera: camera:0 for /dev/video0. Clips loop.")
        ->capture_default_str();
    cmd->add_option("--in2", o.input2,
                    "Second input of a mixer (its source layer), scaled to the first input's size; read one frame per "
                    "shown frame, and when it ends its last frame holds");
    cmd->add_option("--size", o.size, "Window size WxH (default: the input's, at most 1280x720; also a demo scene's size)");
    cmd->add_option("--fps", o.fps, "Frame rate of a demo scene or a PNG sequence")->capture_default_str();
    cmd->add_option("--bpm", o.bpm, "Tempo; the bar phase advances with host time, 4 beats to the bar")
        ->capture_default_str();
    cmd->add_option("--preset", o.preset, "Starting values from a preset file (its fixed values and frame 0)");
    // expected(1) makes one --set take a single value, so it does not swallow the words after it,
    // such as the plugin path. TakeAll then lets the option be repeated and gathers the values in
    // order, as SetTheStartingValues applies them.
    cmd->add_option("--set", o.sets, "Starting value NAME=VALUE (overrides --preset)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_option("--save-dir", o.saveDir, "Folder for the PNGs (S) and presets (P)")->capture_default_str();
    cmd->add_flag("--no-hud", o.noHud, "Start with the heads-up display hidden (H shows it)");
    AddMatteOptions(cmd, o.matte, false);
}

#ifdef FXHOST_LIVE_WINDOW
namespace {

// The live input with --matte in front of it; what the user should know is said once, here.
std::unique_ptr<FrameSource> WithMatte(std::unique_ptr<FrameSource> source, const std::string& path,
                                       const MatteSettings& matte, std::string* error) {
    // A null source passes straight through, so the reason the opener put in *error reaches the
    // caller unchanged. With no matte asked for, the source comes back unwrapped.
    if (!source || !matte.Active()) return source;
    std::vector<std::string> notes;
    std::unique_ptr<FrameSource> matted = MattedSource::Open(std::move(source), path, matte, &notes, error);
    // The notes are printed before the result is looked at, so they also appear when the matte
    // could not be opened and the result is null.
    for (const std::string& note : notes) Note(note);
    return matted;
}

}  // namespace
#endif

#ifndef FXHOST_LIVE_WINDOW

int RunLive(const LiveOptions&) {
    return Fail(kExitRuntime, "this fxhost was built without a window system (GLFW); live is not available");
}

#else

namespace {

// Upper limit that ParseSize is given for the sides of --size. The default maximum below limits
// just the window size derived from the input, not a size the user asked for.
constexpr int kMaxSide = 16384;
constexpr int kDefaultMaxWidth = 1280;
constexpr int kDefaultMaxHeight = 720;
constexpr double kMaxDisplayFps = 120.0;
// Seconds that StartTheChain waits for the input's first frame before it gives up.
constexpr double kFirstFrameTimeout = 15.0;

// Seconds on the steady clock, which setting the system time does not move. Its zero point is
// arbitrary, so a single value means nothing; use differences.
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string DefaultPlugin() {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. For an
    // executable /opt/fx/bin/fxhost the result is /opt/fx/bin/../plugins/QorDotweaver.so.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.find_last_of('/');
    return exe.substr(0, slash == std::string::npos ? 0 : slash) + "/../plugins/QorDotweaver.so";
}

// dir/stem-0001.ext, the first number not taken.
std::string FreeName(const std::string& dir, const std::string& stem, const std::string& ext) {
    // Numbers are padded to four digits and simply grow wider from 10000 on. With live-0001.png
    // and live-0002.png in the folder, the result is live-0003.png. The name is found but not
    // reserved, so write the file soon after.
    for (int i = 1; i < 100000; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s-%04d%s", stem.c_str(), i, ext.c_str());
        // For the current folder the prefix is dropped, so messages read "saved live-0001.png"
        // without a leading "./".
        const std::string path = (dir.empty() || dir == "." ? std::string() : dir + "/") + name;
        // Any entry takes the name, a dangling link too: a file is never written over one.
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
    }
    return dir + "/" + stem + ext;
}

// The format must consume exactly one double. Text beyond 63 characters is cut off, not written
// past the buffer.
std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), format, value);
    return buf;
}

// The plugin's own time per frame: its process call until the GL work it queued has finished.
// (Timer queries would not stall, but llvmpipe answers them with nonsense.)
class FrameTimer {
public:
    void Begin() { started = Seconds(); }
    void End() {
        // Waits until the GL commands issued so far are done, so a context must be current. It
        // also drains the queue for the next effect's timer, which keeps one effect's work out of
        // the time of the one after it.
        glFinish();
        const double ms = (Seconds() - started) * 1000.0;
        // A running average in which a new sample weighs a fifth, so the HUD figure does not
        // jitter. Zero marks that there is no sample yet: a first frame of 10 ms is taken whole,
        // and a second of 20 ms gives 10 * 0.8 + 20 * 0.2 = 12 ms.
        average = average == 0.0 ? ms : average * 0.8 + ms * 0.2;
    }
    double Milliseconds() const { return average; }

private:
    double started = 0.0;
    double average = 0.0;
};

struct Rates {
    double shownFps = 0.0;
    double droppedPerSecond = 0.0;
    double windowStart = 0.0;
    std::int64_t shownAtStart = 0;
    std::int64_t droppedAtStart = 0;

    // Counted over half-second windows, so the display reads steadily.
    void Update(double now, std::int64_t shown, std::int64_t dropped) {
        // Zero means that counting has not begun. The first call just records the baseline, so the
        // time spent starting up does not pull the first rate down.
        if (windowStart == 0.0) {
            windowStart = now;
            shownAtStart = shown;
            droppedAtStart = dropped;
            return;
        }
        const double span = now - windowStart;
        // Until half a second has passed the old rates stay on display. If shown goes from 100 to
        // 130 in a span of 0.5 s, shownFps becomes 60. Dividing by the measured span keeps the
        // rate right when a slow frame makes the window longer.
        if (span < 0.5) return;
        shownFps = static_cast<double>(shown - shownAtStart) / span;
        droppedPerSecond = static_cast<double>(dropped - droppedAtStart) / span;
        windowStart = now;
        shownAtStart = shown;
        droppedAtStart = dropped;
    }
};

// The HUD's view of the chain: each effect's name and time, and which one the keys act on.
struct ChainView {
    std::vector<std::string> names;
    std::vector<double> milliseconds;
    size_t current = 0;
};

std::vector<std::string> HudLines(const LiveControls& controls, const InputThread& input, const Rates& rates,
                                  const ChainView& chain, std::int64_t dropped, const std::string& notice,
                                  int maxLines) {
    std::vector<std::string> lines;
    std::string status = Format("%.1f fps", rates.shownFps);
    if (chain.names.size() == 1) {
        status += "   plugin " + Format("%.1f ms", chain.milliseconds.front());
    } else {
        for (size_t i = 0; i < chain.names.size(); ++i) status += "   " + chain.names[i] + " " + Format("%.1f ms", chain.milliseconds[i]);
    }
    // An endless source that states no frame rate gets no input figure here.
    if (!input.Info().endless || input.Info().fps > 0.0) status += "   input " + Format("%.4g fps", input.Fps());
    lines.push_back(status);
    if (chain.names.size() > 1)
        lines.push_back("keys act on effect " + std::to_string(chain.current + 1) + "/" + std::to_string(chain.names.size()) +
                        ": " + chain.names[chain.current] + "  (E next effect)");
    if (dropped > 0)
        lines.push_back("dropped " + Format("%.0f/s", rates.droppedPerSecond) + " (" + std::to_string(dropped) + ")");
    if (!notice.empty()) lines.push_back(notice);
    lines.push_back("");
    // As many parameters as fit, in a window that follows the selection.
    const std::vector<size_t>& all = controls.Adjustable();
    // The 4 are the lines still to come: the "Tab for more" hint, a blank line and two lines of
    // keys. With maxLines 20 and 2 lines so far, 14 parameters fit. In a very low window at least
    // 3 are listed, even if the text then runs over. A new line below the list must be counted
    // here too.
    const int room = std::max(3, maxLines - static_cast<int>(lines.size()) - 4);
    int first = 0;
    int selectedAt = 0;
    // Selected() is a parameter's index in the plugin, while the list shows positions in
    // Adjustable(), so one is translated into the other. If there is no match the window stays at
    // the top.
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(all[i]) == controls.Selected()) selectedAt = static_cast<int>(i);
    // Puts the selection about mid-window without running past either end. With 30 parameters and
    // room for 14, selection 20 starts the list at 13, and selection 28 would start at 21 but is
    // held to 16. The test matters: for a list shorter than the room the upper bound would be
    // negative, which std::clamp does not allow.
    if (static_cast<int>(all.size()) > room)
        first = std::clamp(selectedAt - room / 2, 0, static_cast<int>(all.size()) - room);
    const int last = std::min(static_cast<int>(all.size()), first + room);
    for (int i = first; i < last; ++i) {
        const bool selected = i == selectedAt;
        lines.push_back(std::string(selected ? "> " : "  ") + controls.Describe(all[static_cast<size_t>(i)]));
    }
    if (first > 0 || last < static_cast<int>(all.size()))
        lines.push_back("  (" + std::to_string(all.size()) + " parameters, Tab for more)");
    lines.push_back("");
    lines.push_back("Tab select  Left/Right change  R reset  Space restart");
    lines.push_back(std::string("S png  P preset  H hide  Q quit") + (chain.names.size() > 1 ? "  E effect" : ""));
    return lines;
}

// Starting values: the preset (its fixed values, then its keyframes at frame 0), then --set; one
// set of controls per effect, and the HUD's view of the chain.
int SetTheStartingValues(LoadedChain& effects, EffectChain& chain, std::vector<std::unique_ptr<LiveControls>>* controls,
                         ChainView* chainView, std::string* error) {
    // Needs a chain that has been created, because text values and held events go straight to its
    // effects. Order decides who wins: the preset's fixed values, then its keyframes at frame 0,
    // then --set. A preset or assignment that does not parse ends the start with a usage error
    // that carries the effect's prefix.
    for (size_t e = 0; e < effects.Size(); ++e) {
        const ParamTable& table = effects.Session(e).Params();
        const EffectSpec& spec = effects.Spec(e);
        controls->push_back(std::make_unique<LiveControls>(table));
        // The controls sit behind unique_ptr, so this reference is to the object itself and not to
        // a slot of the vector.
        LiveControls& c = *controls->back();
        if (!spec.preset.empty()) {
            Preset preset;
            if (!Preset::Load(spec.preset, table, &preset, error)) return Fail(kExitUsage, effects.Prefix(e) + *error);
            for (const ParamAssignment& a : preset.Values()) c.Set(a);
            for (const ParamAssignment& a : preset.At(0)) c.Set(a);
        }
        for (const std::string& text : spec.sets) {
            ParamAssignment a;
            if (!table.ParseAssignment(text, &a, error)) return Fail(kExitUsage, effects.Prefix(e) + *error);
            if (!c.Set(a)) chain.At(e).Apply(a);  // text values: sent once, not shown
        }
        // A held event is switched on once here, before the first frame. Names that are unknown or
        // are no events are passed over without a message.
        for (const std::string& name : spec.holds) {
            const ParamInfo* p = table.Find(name);
            if (p && p->IsEvent()) chain.At(e).SetEventHeld(p->index, true);
        }
        // Pushed in the same pass as the controls, which keeps the three vectors the same length
        // and in chain order. The time is a placeholder until the first render.
        chainView->names.push_back(effects.Session(e).Identity().name);
        chainView->milliseconds.push_back(0.0);
    }
    return kExitOk;
}

// The keys pressed since the last frame; the picture is saved once the frame is rendered.
void AnswerTheKeys(const LiveOptions& o, Window& window, InputThread& input,
                   const std::vector<std::unique_ptr<LiveControls>>& controls, ChainView* chainView, bool* showHud,
                   bool* quit, bool* savePng, std::string* notice, double* noticeUntil) {
    // Keys are handled in the order they were pressed. Quit just sets a flag, and the break leaves
    // the switch, not the loop, so a P pressed after Q in the same batch still saves its preset.
    for (const KeyPress& key : window.TakeKeys()) {
        const LiveAction action = ActionForKey(key.key, key.shift);
        // Looked up anew for each key, since an E earlier in the same batch may have moved to
        // another effect.
        LiveControls& current = *controls[chainView->current];
        switch (action) {
        case LiveAction::Quit: *quit = true; break;
        case LiveAction::Restart: input.Restart(); break;
        case LiveAction::ToggleHud: *showHud = !*showHud; break;
        case LiveAction::SavePng: *savePng = true; break;
        case LiveAction::NextEffect: chainView->current = (chainView->current + 1) % controls.size(); break;
        case LiveAction::PreviousEffect:
            // The size is added before 1 is taken away because these are unsigned: at effect 0 of
            // 3, (0 + 3 - 1) % 3 gives 2, where 0 - 1 would wrap to a huge number.
            chainView->current = (chainView->current + controls.size() - 1) % controls.size();
            break;
        case LiveAction::SavePreset: {
            const std::string path = FreeName(o.saveDir, "live", ".json");
            const std::string text = current.PresetJson();
            std::string why;
            const bool saved = WriteWholeFile(text.data(), text.size(), path, &why);
            *notice = saved ? "saved " + path : "could not write " + path;
            if (saved) std::printf("saved preset %s\n", path.c_str());
            else Warn("could not write the preset: " + why);
            // Flushed at once, so a program reading the output through a pipe sees the line while
            // the window is still open.
            std::fflush(stdout);
            *noticeUntil = Seconds() + 3.0;
            break;
        }
        // Whatever is not about the window, the clip or the chain, such as selecting and changing
        // parameters, belongs to the current effect's controls.
        default: current.Handle(action); break;
        }
    }
}

// Gives the chain the input's due frame and the second input's, and sizes it to the window's
// letterbox (*view) for the input's size (*inWidth, *inHeight).
int FeedTheChain(InputThread& input, InputFeed* second, EffectChain& chain, int fbWidth, int fbHeight, LiveFrame* frame,
                 int* inWidth, int* inHeight, ViewRect* view, std::string* error) {
    // When no new frame is due, the chain keeps the picture it has and the size stays that of the
    // last frame taken. The effects still render, so they go on animating between input frames.
    if (input.TakeDue(frame)) {
        *inWidth = frame->image.Width();
        *inHeight = frame->image.Height();
        if (!chain.SetInput(0, frame->image, error)) return Fail(kExitRuntime, *error);
    }
    // Read on every call, whether or not the first input moved on, and asked for at the first
    // input's current size. That is why it comes after the step above.
    if (second) {
        Image other;
        if (!second->Next(*inWidth, *inHeight, &other, error) || !chain.SetInput(1, other, error))
            return Fail(kExitRuntime, "the second input failed: " + *error);
    }
    *view = Letterbox(*inWidth, *inHeight, fbWidth, fbHeight);
    // The output is kept at exactly the letterbox size, which ShowTheOutput relies on for its 1:1
    // copy. Comparing with the last effect's size catches both a resized window and an input that
    // changes shape, and spares a resize on other frames.
    if (view->width != chain.Last().OutputWidth() || view->height != chain.Last().OutputHeight()) {
        if (!chain.Resize(view->width, view->height, error))
            return Fail(kExitRuntime, "the plugin failed on a resize to " + std::to_string(view->width) + "x" +
                                          std::to_string(view->height) + ": " + *error);
    }
    return kExitOk;
}

// Each effect on its own timer, so the HUD says which one costs the frame.
bool RenderTheEffects(LoadedChain& effects, EffectChain& chain, const FrameClock& clock,
                      std::vector<FrameTimer>& timers, ChainView& chainView, std::string* error) {
    bool rendered = true;
    // Renders in chain order and stops after the first failure, so later effects do not run on a
    // bad picture. The timer is ended even then. The effect's name goes into the error just when
    // there are several to tell apart.
    for (size_t e = 0; e < chain.Size() && rendered; ++e) {
        timers[e].Begin();
        rendered = chain.At(e).RenderFrame(clock, error);
        timers[e].End();
        chainView.milliseconds[e] = timers[e].Milliseconds();
        if (!rendered && effects.Size() > 1) *error = effects.Name(e) + ": " + *error;
    }
    return rendered;
}

// The output as a straight-alpha PNG under a free name in the save folder; the HUD says how it went.
void SaveThePicture(const LiveOptions& o, EffectChain& chain, std::string* notice, double* noticeUntil) {
    // Reads the chain's own output, not the window, so the picture has the letterbox size and
    // contains neither the bars nor the HUD. A failed write is reported and the session goes on.
    const std::string path = FreeName(o.saveDir, "live", ".png");
    std::string why;
    if (chain.Last().ReadBackUpright().Unpremultiplied().WritePng(path, &why)) {
        *notice = "saved " + path;
        std::printf("saved picture %s\n", path.c_str());
        std::fflush(stdout);
    } else {
        *notice = "could not save: " + why;
        Warn(*notice);
    }
    *noticeUntil = Seconds() + 3.0;
}

// The output goes to the window 1:1 inside its bars; premultiplied colour over black is itself.
void ShowTheOutput(EffectChain& chain, const ViewRect& view, int fbWidth, int fbHeight) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, fbWidth, fbHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Clears the whole window and not just the bars: after a swap the back buffer's content is
    // undefined, and an old HUD could otherwise show through.
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, chain.Last().OutputFramebuffer());
    // Source and target rectangles have the same size, so GL_NEAREST copies pixels unchanged. A
    // blit does not blend, which is why the premultiplied colours arrive as they are.
    glBlitFramebuffer(0, 0, view.width, view.height, view.x, view.y, view.x + view.width, view.y + view.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// What the live loop carries from one frame to the next.
struct LiveSession {
    // The last frame taken from the input; its size is kept beside it because a pass may bring no
    // new frame.
    LiveFrame frame;
    int inWidth = 0, inHeight = 0;
    // Size of the window's framebuffer in pixels, which can differ from the window size asked for
    // on a high-density screen. It is read again on each pass.
    int fbWidth = 0, fbHeight = 0;
    ViewRect view;
    std::vector<std::unique_ptr<LiveControls>> controls;
    ChainView chainView;
    std::vector<FrameTimer> timers;
    Rates rates;
    // A generator only takes its size from the input: frames it skips are not dropped pictures.
    bool dropsCount = false;
    bool showHud = true;
    std::string notice;
    // Time on the Seconds() clock after which the notice is cleared; set 3 seconds ahead when
    // something is saved.
    double noticeUntil = 0.0;
    std::int64_t shown = 0;
    double start = 0.0;
    double lastFrame = 0.0;
};

// The input's first frame, the chain made for it at the window's letterbox, and every effect's
// starting values; the session's clock starts once all of that is done.
int StartTheChain(const LiveOptions& o, LoadedChain& effects, InputThread& input, Window& window, EffectChain& chain,
                  LiveSession* s, std::string* error) {
    // The first frame comes before the chain because its size decides the letterbox, and the chain
    // is created at that size. Starting values come after Create, as some of them are sent
    // directly to the running effects.
    if (!input.WaitFirst(&s->frame, kFirstFrameTimeout, error)) return Fail(kExitRuntime, *error);
    s->inWidth = s->frame.image.Width();
    s->inHeight = s->frame.image.Height();
    window.FramebufferSize(&s->fbWidth, &s->fbHeight);
    s->view = Letterbox(s->inWidth, s->inHeight, s->fbWidth, s->fbHeight);
    if (!chain.Create(s->frame.image, s->view.width, s->view.height, error))
        return Fail(kExitRuntime, "the plugin failed to start: " + *error);
    // Display names from the instances, and each effect's --preset and --set read as a plan.
    if (const int planStatus = effects.BuildPlans(chain); planStatus != kExitOk) return planStatus;
    if (const int startStatus = SetTheStartingValues(effects, chain, &s->controls, &s->chainView, error);
        startStatus != kExitOk)
        return startStatus;
    // The keys start on the last effect: the one the chain is there for.
    s->chainView.current = effects.Size() - 1;
    effects.WarnWhatCannotShow(s->frame.image, !o.matte.source.empty());
    // The first effect is the one the input feeds. If it takes no picture at all, the count of
    // dropped frames stays out of the HUD and the closing report.
    s->dropsCount = effects.Session(0).Capabilities().maxInputs > 0;
    s->timers.resize(effects.Size());
    s->showHud = !o.noHud;
    s->start = Seconds();
    return kExitOk;
}

// The host's clock for the frame: seconds since the session started, on the tempo asked for.
FrameClock ClockOfTheFrame(const LiveOptions& o, const LiveSession& s) {
    FrameClock clock;
    // This is host time, not the clip's position: restarting the clip with Space leaves it
    // running. At 120 bpm a bar of 4 beats lasts 2 seconds.
    clock.time = Seconds() - s.start;
    clock.bpm = static_cast<float>(o.bpm);
    clock.barPhase = HostTimeline::BarPhase(clock.time, clock.bpm);
    return clock;
}

// Counts the frame, draws the HUD over the shown output and swaps, then keeps the loop from
// spinning where there is no vertical sync (a virtual display); no screen shows more than this.
void FinishTheFrame(InputThread& input, Window& window, LiveHud& hud, LiveSession* s) {
    ++s->shown;
    const double now = Seconds();
    const std::int64_t dropped = s->dropsCount ? input.Dropped() : 0;
    s->rates.Update(now, s->shown, dropped);
    // Cleared before the lines are built, so an expired notice does not get one more frame.
    if (now > s->noticeUntil) s->notice.clear();
    if (s->showHud) {
        // Draws on top of the picture, so it has to follow ShowTheOutput, which clears the window,
        // and come before the swap.
        hud.Draw(HudLines(*s->controls[s->chainView.current], input, s->rates, s->chainView, dropped, s->notice,
                          LiveHud::LinesThatFit(s->fbHeight)),
                 s->fbWidth, s->fbHeight);
    }
    window.SwapBuffers();
    const double minGap = 1.0 / kMaxDisplayFps;
    const double spent = Seconds() - s->lastFrame;
    // With a limit of 120 frames a second the gap is about 8.3 ms: a frame that took 3 ms sleeps
    // for some 5.3 ms. Where the swap already waited for the screen, spent is usually longer and
    // there is no sleep.
    if (spent < minGap) std::this_thread::sleep_for(std::chrono::duration<double>(minGap - spent));
    // Taken after the sleep, so the next gap covers the next frame's work and not this wait.
    s->lastFrame = Seconds();
}

void ReportTheSession(InputThread& input, const LiveSession& s) {
    // The average runs from the end of the start-up and includes time spent minimised, so it can
    // be lower than the rate the HUD showed.
    const double seconds = Seconds() - s.start;
    std::printf("shown %lld frames in %s (%.1f fps)", static_cast<long long>(s.shown), FormatSeconds(seconds).c_str(),
                seconds > 0 ? static_cast<double>(s.shown) / seconds : 0.0);
    if (s.dropsCount) std::printf(", %lld input frames dropped", static_cast<long long>(input.Dropped()));
    std::printf("\n");
}

int LiveLoop(const LiveOptions& o, LoadedChain& effects, InputThread& input, InputFeed* second, Window& window,
             EffectChain& chain, LiveHud& hud) {
    std::string error;
    LiveSession s;
    if (const int started = StartTheChain(o, effects, input, window, chain, &s, &error); started != kExitOk)
        return started;
    int status = kExitOk;
    // Closing the window, an interrupt and Quit all leave with kExitOk and get the closing report;
    // a failure sets status and skips it.
    while (!window.ShouldClose() && !Interrupted()) {
        // Events are polled first, so the keys and the window size used below are those of this
        // pass.
        window.PollEvents();
        bool quit = false, savePng = false;
        AnswerTheKeys(o, window, input, s.controls, &s.chainView, &s.showHud, &quit, &savePng, &s.notice,
                      &s.noticeUntil);
        if (quit) break;
        if (input.Failed(&error)) {
            status = Fail(kExitRuntime, "the input failed: " + error);
            break;
        }
        window.FramebufferSize(&s.fbWidth, &s.fbHeight);
        if (s.fbWidth < 1 || s.fbHeight < 1) {  // minimised: nothing to draw into
            // The short sleep keeps a minimised window from using a whole core. Keys are still
            // answered meanwhile, but nothing is fed or rendered.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (const int fed = FeedTheChain(input, second, chain, s.fbWidth, s.fbHeight, &s.frame, &s.inWidth,
                                         &s.inHeight, &s.view, &error);
            fed != kExitOk) {
            status = fed;
            break;
        }
        // The values are sent again for each rendered frame, after the keys were answered, so a
        // change shows in the very next picture.
        for (size_t e = 0; e < s.controls.size(); ++e)
            for (const ParamAssignment& a : s.controls[e]->Assignments()) chain.At(e).Apply(a);
        // The clock is read once per frame and passed to the whole chain, so the effects agree on
        // the time however long the earlier ones take.
        if (!RenderTheEffects(effects, chain, ClockOfTheFrame(o, s), s.timers, s.chainView, &error)) {
            status = Fail(kExitRuntime, "the plugin failed: " + error);
            break;
        }
        if (savePng) SaveThePicture(o, chain, &s.notice, &s.noticeUntil);
        ShowTheOutput(chain, s.view, s.fbWidth, s.fbHeight);
        FinishTheFrame(input, window, hud, &s);
    }
    if (status == kExitOk) ReportTheSession(input, s);
    return status;
}

}  // namespace

int RunLive(const LiveOptions& o) {
    std::string error;
    std::vector<EffectSpec> specs = o.chain;
    // Without a chain, --plugin, --set and --preset describe a chain of one, and the rest of the
    // code deals with chains alone.
    if (specs.empty()) {
        EffectSpec single;
        single.plugin = o.plugin.empty() ? DefaultPlugin() : o.plugin;
        single.sets = o.sets;
        single.preset = o.preset;
        specs.push_back(single);
    }
    // The named files are checked before anything is opened, so a mistyped path fails quickly. The
    // longer message is for the default plugin, whose path the user did not type.
    for (const EffectSpec& effect : specs) {
        if (!FileExists(effect.plugin)) {
            return Fail(kExitUsage, o.plugin.empty() && o.chain.empty()
                                        ? "no plugin given and none built next to fxhost (" + effect.plugin + ")"
                                        : "plugin file not found: " + effect.plugin);
        }
        if (!effect.preset.empty() && !FileExists(effect.preset))
            return Fail(kExitUsage, "preset file not found: " + effect.preset);
    }
    // Zero stands for "no --size": the input is then asked for no particular size, and the window
    // takes its size from the input further down.
    int width = 0, height = 0;
    if (!o.size.empty() && !ParseSize(o.size, kMaxSide, &width, &height, &error)) return Fail(kExitUsage, error);
    if (const int status = CheckClockOptions(o.fps, o.bpm, 0.0); status != kExitOk) return status;
    if (o.input.empty()) return Fail(kExitUsage, "--in needs a file name, a demo scene or a camera");
    if (!IsFolder(o.saveDir)) return Fail(kExitUsage, "--save-dir is not a folder: " + o.saveDir);
    MatteSettings matte;
    if (const int status = CheckMatteOptions(o.matte, &matte); status != kExitOk) return status;

    // The input opens first: a missing file or camera is reported before any window appears.
    InputThread::Opener opener;
    // The opener below holds a reference to this, so it must outlive the input thread; being
    // declared before input, it is destroyed after it.
    OpenStatus openStatus = OpenStatus::Ok;  // written by the opener; read only after Start
    InputThread::Settings settings;
    settings.fps = o.fps;
    int camera = -1;
    if (IsCameraSource(o.input)) {
        if (!ParseCameraSource(o.input, &camera, &error)) return Fail(kExitUsage, error);
        settings.live = true;
        opener = [camera, width, height, matte, path = o.input](std::string* why) {
            return WithMatte(OpenCameraSource(camera, width, height, why), path, matte, why);
        };
    } else {
        SourceRequest request;
        request.source = o.input;
        request.width = width;
        request.height = height;
        request.fps = o.fps;
        // A preview plays what it can of a damaged clip, as players do (warned once).
        request.allowMissing = true;
        // The request is captured by value because it ends with this block, while the opener is
        // called later from Start.
        opener = [request, &openStatus, matte](std::string* why) {
            return WithMatte(OpenFrameSource(request, &openStatus, why), request.source, matte, why);
        };
    }
    InputThread input(opener, settings);
    // A missing or malformed input is a mistake on the command line; one that cannot be read is not.
    if (!input.Start(&error)) {
        // The camera opener does not touch openStatus, so a camera that fails to open counts as a
        // runtime error. A clip that was not found is a usage error instead.
        const bool usage = openStatus == OpenStatus::NotFound || openStatus == OpenStatus::BadRequest;
        return Fail(usage ? kExitUsage : kExitRuntime, error);
    }
    if (!Window::DisplayNamed(&error)) return Fail(kExitRuntime, error);

    // Declared before the chain, which is built from its libraries, so it is destroyed after the
    // chain.
    LoadedChain effects;
    // This openStatus is an exit code and hides the input's OpenStatus of the same name for the
    // length of the statement.
    if (const int openStatus = effects.Open(specs); openStatus != kExitOk) return openStatus;
    if (const int shape = effects.CheckShape(!o.input2.empty()); shape != kExitOk) return shape;
    // Stays null if no second input is opened; FeedTheChain then skips that step.
    std::unique_ptr<InputFeed> second;
    SourceRequest request2;
    request2.source = o.input2;
    request2.fps = o.fps;
    request2.allowMissing = true;
    const size_t mixerAt = effects.SecondInputEffect();
    if (const int secondStatus = OpenSecondInput(specs[mixerAt].plugin, effects.Session(mixerAt).Capabilities(), request2,
                                                 "--in2 CLIP", &second);
        secondStatus != kExitOk)
        return secondStatus;

    int windowWidth = width, windowHeight = height;
    if (o.size.empty()) {
        const SourceInfo& info = input.Info();
        // A source that does not state a side gets the default for it. Larger inputs are fitted
        // with their shape kept: 1920x1080 opens at 1280x720, and an upright 1080x1920 at 405x720.
        windowWidth = info.width > 0 ? info.width : kDefaultMaxWidth;
        windowHeight = info.height > 0 ? info.height : kDefaultMaxHeight;
        if (windowWidth > kDefaultMaxWidth || windowHeight > kDefaultMaxHeight) {
            const ViewRect fit = Letterbox(windowWidth, windowHeight, kDefaultMaxWidth, kDefaultMaxHeight);
            windowWidth = fit.width;
            windowHeight = fit.height;
        }
    }
    Window window;
    std::string names;
    for (size_t i = 0; i < effects.Size(); ++i) names += (i ? " > " : "") + effects.Session(i).Identity().name;
    const std::string title = "fxhost live: " + names + " on " + input.Info().description;
    if (!window.Open(title, windowWidth, windowHeight, &error)) return Fail(kExitRuntime, error);
    // Goes in before LiveLoop, which polls Interrupted() and so leaves through the clean-up below.
    InstallInterruptHandler();

    EffectChain chain(effects.Libraries());
    if (effects.Size() > 1) {
        std::vector<std::string> effectNames;
        for (size_t i = 0; i < effects.Size(); ++i) effectNames.push_back(effects.Name(i));
        chain.SetNames(effectNames);
    }
    LiveHud hud;
    // From here on failures are kept in status instead of returned, so that the releases below run
    // on each path.
    int status = kExitOk;
    if (!hud.Create(&error)) {
        status = Fail(kExitRuntime, error);
    } else {
        status = LiveLoop(o, effects, input, second.get(), window, chain, hud);
    }
    // GL objects go while the window's context is still current.
    chain.Release();
    hud.Release();
    input.Stop();
    window.Close();
    return status;
}

#endif  // FXHOST_LIVE_WINDOW
