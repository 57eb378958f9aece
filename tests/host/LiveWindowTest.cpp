// fxhost live as a user meets it: a window on a virtual display (Xvfb, started here on a free
// display number), captured and driven with real key presses. Skipped when Xvfb, xdotool or
// ffmpeg (which captures the screen) is missing, or when no GL context can be had.
#include "hostkit/ChildProcess.h"
#include "hostkit/DemoScene.h"
#include "hostkit/Image.h"

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Full path of a program on PATH, or "".
std::string Which(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A child process left running in the background, its output in files.
class Background {
public:
    Background() = default;
    ~Background() { Kill(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Output goes to outPath/errPath ("" for none); other open descriptors are inherited, which
    // is how Xvfb's -displayfd pipe reaches it.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
               const std::string& errPath) {
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const int nul = open("/dev/null", O_RDWR);
            const int out = outPath.empty() ? nul : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = errPath.empty() ? nul : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (nul < 0 || out < 0 || err < 0) _exit(127);
            dup2(nul, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // The exit code once it has ended within timeout seconds; -1 for a signal, -2 still running.
    int WaitExit(double timeout) {
        const double end = Now() + timeout;
        while (pid > 0) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Now() > end) return -2;
            Sleep(0.02);
        }
        return -1;
    }
    bool Running() { return pid > 0 && WaitExit(0.0) == -2; }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (WaitExit(3.0) == -2) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// Xvfb on a display number it picks itself (-displayfd), so parallel tests never collide.
class VirtualDisplay {
public:
    bool Start(std::string* why) {
        const std::string xvfb = Which("Xvfb");
        if (xvfb.empty()) {
            *why = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            *why = "pipe failed";
            return false;
        }
        const bool started = server.Start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                           "-nolisten", "tcp", "-noreset"},
                                          {}, "", "");
        close(fds[1]);
        std::string number;
        const double end = Now() + 15.0;
        while (started && Now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            *why = "Xvfb did not start";
            return false;
        }
        display = ":" + number;
        return true;
    }
    const std::string& Name() const { return display; }

private:
    Background server;
    std::string display;
};

double MeanDifference(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
    double sum = 0.0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a.Pixel(x, y)[c]) - int(b.Pixel(x, y)[c]));
    return sum / (3.0 * a.Width() * a.Height());
}

double Brightness(const Image& a) {
    double sum = 0.0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < 3; ++c) sum += a.Pixel(x, y)[c];
    return a.Empty() ? 0.0 : sum / (3.0 * a.Width() * a.Height());
}

// One fxhost live session on its own virtual display.
class LiveSession {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;

    // False with a reason for a skip (tools missing, no GL); test failures are reported directly.
    bool Start(const std::vector<std::string>& extraArgs, std::string* skip, const std::string& input = "demo:still") {
        xdotool = Which("xdotool");
        if (xdotool.empty()) {
            *skip = "xdotool is not installed";
            return false;
        }
        ffmpeg = Which("ffmpeg");
        if (ffmpeg.empty()) {
            *skip = "ffmpeg (screen capture) is not installed";
            return false;
        }
        if (!display.Start(skip)) return false;
        std::vector<std::string> argv = {FXHOST_PATH, "live", DOTWEAVER_PATH, "--in", input, "--size",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight), "--save-dir",
                                         dir.Path()};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!live.Start(argv, {"DISPLAY=" + display.Name()}, dir.File("out.txt"), dir.File("err.txt"))) {
            ADD_FAILURE() << "fork failed";
            return false;
        }
        const double end = Now() + 30.0;
        while (Now() < end) {
            const ProcessResult r = Tool(xdotool, {"search", "--name", "^fxhost live"});
            if (r.exitCode == 0 && !r.out.empty()) {
                window = r.out.substr(0, r.out.find('\n'));
                break;
            }
            if (!live.Running()) break;
            Sleep(0.1);
        }
        if (window.empty()) {
            const std::string err = Err();
            if (Contains(err, "OpenGL") || Contains(err, "EGL") || Contains(err, "GLX")) {
                *skip = "no GL context for the window: " + err;
                return false;
            }
            ADD_FAILURE() << "no window appeared; fxhost said:\n" << err;
            return false;
        }
        const ProcessResult geometry = Tool(xdotool, {"getwindowgeometry", window});
        const size_t at = geometry.out.find("Position: ");
        if (at != std::string::npos) std::sscanf(geometry.out.c_str() + at, "Position: %d,%d", &x, &y);
        // Wait for the first picture: the demo still is nowhere black.
        for (int i = 0; i < 100 && Brightness(Shot()) < 10.0; ++i) Sleep(0.1);
        return true;
    }

    Image Shot(int width = kWidth, int height = kHeight) {
        const std::string path = dir.File("shot.png");
        std::remove(path.c_str());
        const ProcessResult r =
            Tool(ffmpeg, {"-v", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                          std::to_string(width) + "x" + std::to_string(height), "-i",
                          display.Name() + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1", "-y",
                          path});
        Image img;
        std::string error;
        if (r.exitCode != 0 || !Image::ReadPng(path, &img, &error)) ADD_FAILURE() << "screen capture failed: " << r.err;
        return img;
    }
    // A key press on the focused window, as a user's keyboard sends it.
    void Key(const std::string& key) {
        Tool(xdotool, {"windowfocus", "--sync", window});
        const ProcessResult r = Tool(xdotool, {"key", key});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // A screenshot once the window has settled on a new picture (two equal captures in a row).
    Image SettledShot(int width = kWidth, int height = kHeight) {
        Image previous = Shot(width, height);
        for (int i = 0; i < 40; ++i) {
            Sleep(0.15);
            Image next = Shot(width, height);
            if (MeanDifference(previous, next) < 0.5) return next;
            previous = std::move(next);
        }
        return previous;
    }
    void Resize(int width, int height) {
        const ProcessResult r = Tool(xdotool, {"windowsize", "--sync", window, std::to_string(width), std::to_string(height)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    int WaitExit(double timeout) { return live.WaitExit(timeout); }
    std::string Err() const { return ReadText(dir.File("err.txt")); }
    std::string Out() const { return ReadText(dir.File("out.txt")); }
    const TempDir& Dir() const { return dir; }

private:
    ProcessResult Tool(const std::string& program, const std::vector<std::string>& args) const {
        return RunProcess(program, args, {"DISPLAY=" + display.Name()});
    }
    static std::string ReadText(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }

    TempDir dir;
    VirtualDisplay display;
    Background live;
    std::string xdotool, ffmpeg, window;
    int x = 0, y = 0;
};

}  // namespace

#ifdef DOTWEAVER_PATH

TEST(HostGLLiveWindow, ShowsTheEffectAndAnswersKeys) {
    LiveSession session;
    std::string skip;
    // No cracks: they flicker with time, and the picture must hold still between captures.
    if (!session.Start({"--no-hud", "--set", "Crack=0"}, &skip)) {
        if (!HasFailure()) GTEST_SKIP() << skip;
        return;
    }
    const Image input = DemoScene::RenderStill(LiveSession::kWidth, LiveSession::kHeight);
    const Image hex = session.SettledShot();
    EXPECT_GT(MeanDifference(hex, input), 12.0) << "the window shows the plain input, not the dot screens";
    EXPECT_LT(MeanDifference(session.Shot(), hex), 0.5) << "a still input with steady settings must hold still";

    session.Key("Right");  // Mode: Hex Color -> Line Screen
    const Image lines = session.SettledShot();
    EXPECT_GT(MeanDifference(lines, hex), 8.0) << "the Mode key did not change the picture";
    EXPECT_GT(MeanDifference(lines, input), 12.0);

    session.Key("s");
    const std::string png = session.Dir().File("live-0001.png");
    for (int i = 0; i < 100 && !PathExists(png); ++i) Sleep(0.05);
    Image saved;
    std::string error;
    ASSERT_TRUE(Image::ReadPng(png, &saved, &error)) << error << "\n" << session.Err();
    EXPECT_EQ(saved.Width(), LiveSession::kWidth);
    EXPECT_EQ(saved.Height(), LiveSession::kHeight);
    EXPECT_LT(MeanDifference(saved, lines), 2.0) << "the saved PNG is not what the window shows";

    // A taller window: the picture keeps its aspect between black bars, at the same size.
    session.Resize(LiveSession::kWidth, LiveSession::kHeight + 60);
    const Image boxed = session.SettledShot(LiveSession::kWidth, LiveSession::kHeight + 60);
    Image bars(LiveSession::kWidth, 30), middle(LiveSession::kWidth, LiveSession::kHeight);
    for (int y = 0; y < boxed.Height(); ++y) {
        for (int x = 0; x < boxed.Width(); ++x) {
            std::uint8_t* to = y < 30 ? bars.Pixel(x, y) : y < 30 + LiveSession::kHeight ? middle.Pixel(x, y - 30)
                                                                                          : bars.Pixel(x, y - 30 - LiveSession::kHeight);
            for (int c = 0; c < 4; ++c) to[c] = boxed.Pixel(x, y)[c];
        }
    }
    EXPECT_LT(Brightness(bars), 1.0) << "bars above and below";
    EXPECT_LT(MeanDifference(middle, lines), 2.0) << "the picture between the bars";

    // The limit only keeps a hung window from holding the test; how fast it quits is not measured here.
    session.Key("q");
    EXPECT_EQ(session.WaitExit(60.0), 0) << session.Err();
    EXPECT_TRUE(Contains(session.Out(), "saved picture")) << session.Out();
}

#endif  // DOTWEAVER_PATH

#if defined(DOTWEAVER_PATH) && defined(ALPHA_PATH)

// The mean of the shot's colour over the pixels where the figure's own alpha is `alpha`.
double MeanWhere(const Image& shot, const Image& figure, std::uint8_t alpha) {
    double sum = 0.0;
    long n = 0;
    for (int y = 0; y < shot.Height() && y < figure.Height(); ++y)
        for (int x = 0; x < shot.Width() && x < figure.Width(); ++x) {
            if (figure.Pixel(x, y)[3] != alpha) continue;
            for (int c = 0; c < 3; ++c) sum += shot.Pixel(x, y)[c];
            ++n;
        }
    return n ? sum / (3.0 * n) : -1.0;
}

// A camera's picture without alpha, the figure on the stage, through --matte person and the print
// look: the person keeps the effect and the stage around it is cut away (black in the window);
// E moves the keys to Qor Alpha, where Shift-Tab and Right invert its matte.
TEST(HostGLLiveWindow, ChainCutsThePersonOutAndKeysPickTheEffect) {
    TempDir clip;
    const std::string camera = clip.File("camera.png");
    std::string error;
    ASSERT_TRUE(DemoScene::RenderStage(LiveSession::kWidth, LiveSession::kHeight, 0.0).WritePng(camera, &error)) << error;
    const Image figure = DemoScene::RenderFigure(LiveSession::kWidth, LiveSession::kHeight, 0.0);
    LiveSession session;
    std::string skip;
    if (!session.Start({"--no-hud", "--matte", "person", "--set", "Scope=Person", "--set", "Crack=0"}, &skip, camera)) {
        if (!HasFailure()) GTEST_SKIP() << skip;
        return;
    }
    // Qor Alpha passes the picture through while it builds its network over the first frames.
    Image cut = session.SettledShot();
    for (int i = 0; i < 120 && MeanWhere(cut, figure, 0) > 4.0; ++i) cut = session.SettledShot();
    EXPECT_LT(MeanWhere(cut, figure, 0), 4.0) << "the stage around the person is not cut away\n" << session.Err();
    EXPECT_GT(MeanWhere(cut, figure, 255), 40.0) << "the person is gone";
    const Image input = DemoScene::RenderStage(LiveSession::kWidth, LiveSession::kHeight, 0.0);
    EXPECT_GT(MeanDifference(cut, input), 8.0) << "no print look";

    session.Key("e");
    session.Key("shift+Tab");
    session.Key("Right");
    Image inverted = session.SettledShot();
    for (int i = 0; i < 40 && MeanWhere(inverted, figure, 0) < 20.0; ++i) inverted = session.SettledShot();
    EXPECT_GT(MeanWhere(inverted, figure, 0), 20.0) << "Invert did not reach Qor Alpha";
    EXPECT_LT(MeanWhere(inverted, figure, 255), MeanWhere(cut, figure, 255) / 2.0);

    session.Key("q");
    EXPECT_EQ(session.WaitExit(60.0), 0) << session.Err();
}

#endif


// Failures a user meets before any window: each a clear message and a non-zero exit.
TEST(HostLiveErrors, MissingDisplayCameraOrInputIsExplained) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        const char* message;
    };
    const std::string plugin = NOENTRY_LIBRARY_PATH;
    const Case cases[] = {
        {"no display", {"--in", "demo:still"}, {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, "no display"},
        {"no camera", {"--in", "camera:63"}, {}, 1, "no camera: /dev/video63 does not exist"},
        {"bad camera", {"--in", "camera:front"}, {}, 2, "use camera:N"},
        {"missing input", {"--in", "nothing-here.mov"}, {}, 2, "not found"},
        {"missing plugin", {"/no/such/plugin.so", "--in", "demo:still"}, {}, 2, "plugin file not found"},
        // A display is named but never opened: the plugin is refused first.
        {"not a plugin", {"--in", "demo:still"}, {"DISPLAY=:4242"}, 1, "does not export plugMain"},
        {"mixer without a second input", {TEST_MIXER_PATH, "--in", "demo:still"}, {"DISPLAY=:4242"}, 2, "--in2"},
        {"unknown key colour", {"--in", "demo:still", "--matte", "key:purple"}, {}, 2, "unknown key colour"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"live"};
        if (c.args.front().front() != '/') args.push_back(plugin);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(FXHOST_PATH, args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
    }
}
