/*
 * Draws a one-line progress display: Update() decides whether a redraw is due, the static Line()
 * builds the text, and Finish() erases it. The drawn flag ties them together, so the destructor
 * can call Finish() again after an explicit call without clearing a line that is no longer the
 * bar's. Rates are averages since construction, because the clock starts there.
 */
#include "hostkit/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

std::string Clock(double seconds) {
    // Rounding comes before the split into minutes, so 59.6 s prints as 1:00 and not 0:60.
    // Negative times become 0:00.
    const long s = static_cast<long>(std::lround(std::max(0.0, seconds)));
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

}  // namespace

Progress::Progress(std::int64_t frameTotal, bool on, std::FILE* out)
    : total(frameTotal), enabled(on), stream(out), start(std::chrono::steady_clock::now()), lastDraw(start) {}

Progress::~Progress() {
    Finish();
}

bool Progress::ShouldShow(bool quiet, std::int64_t total) {
    const char* force = std::getenv("FXHOST_PROGRESS");
    const bool forced = force && std::string(force) == "1";
    return !quiet && total != 1 && total != 0 && (forced || isatty(fileno(stderr)));
}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Progress::Line(std::int64_t done, std::int64_t total, double seconds, int barWidth) {
    const double fps = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    char rate[32];
    std::snprintf(rate, sizeof(rate), "%.1f fps", fps);
    std::string line;
    if (total > 0) {
        // 42 of 90 frames on a 30-wide bar gives 30 * 42 / 90 = 14 marks. The min keeps the bar at
        // full width when done exceeds total; otherwise the dot count would go negative.
        const int filled = static_cast<int>(static_cast<double>(barWidth) * std::min(done, total) / total);
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] " + std::to_string(done) + "/" +
               std::to_string(total) + " frames  " + rate;
        line += "  " + (fps > 0.0 ? Clock(static_cast<double>(total - done) / fps) : std::string("-:--")) + " left";
    } else {
        line = std::to_string(done) + " frames  " + rate + "  " + Clock(seconds) + " so far";
    }
    return line;
}

void Progress::Update(std::int64_t done) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = total > 0 && done >= total;
    // The first draw and the one that reaches the total skip the 100 ms limit; otherwise a fast
    // last frame could leave the bar at 89/90. With an unknown total, no update counts as last.
    if (drawn && !last && now - lastDraw < std::chrono::milliseconds(100)) return;
    lastDraw = now;
    // \r and erase-to-end-of-line redraw the bar in place.
    const std::string line = Line(done, total, Seconds()) + (status.empty() ? "" : "  " + status);
    std::fprintf(stream, "\r%s\033[K", line.c_str());
    std::fflush(stream);
    drawn = true;
}

void Progress::Finish() {
    if (!drawn) return;
    std::fprintf(stream, "\r\033[K");
    std::fflush(stream);
    drawn = false;
}
