/*
 * Appends a line of frame statistics to perf.log about every five seconds while logging is on.
 * BeginFrameAt decides whether it is on, from FX_PERF or a perf_on file, and stamps the frame's
 * start; EndFrameAt stamps its end, adds the CPU time and writes when a line is due. GPU times
 * come from four pairs of timestamp queries used in rotation and read in later frames. The
 * decision and the folder live in a PerfShared, so one instance's scan serves the others. Both
 * calls need times in seconds from the same clock.
 */
#include "fx/perf/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ffgl/PluginInfo.h"
#include "gl/ProcessWide.h"

#ifdef _WIN32
#include <windows.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#endif

namespace fx {

namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// The process's, shared by every instance that was given none.
fxgl::ProcessWide<PerfShared> processShared;

std::string Suffix() { return std::string(1, kSep) + "Documents" + kSep + "QorFX" + kSep; }

#ifdef _WIN32
std::string WideToUtf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, so 1 is an empty text and 0 a failure.
    if (bytes <= 1) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    // Drops the terminator: "abc" needs 4 bytes and leaves a string of 3.
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

// UTF-8 first; a path that is not valid UTF-8 is taken in the system's ANSI code page.
bool Utf8ToWide(const std::string& text, std::wstring* out) {
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // Without this flag invalid UTF-8 would be converted with replacement characters, the
        // first attempt would succeed and the ANSI code page would not be tried.
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int chars = MultiByteToWideChar(codePage, flags, text.c_str(), -1, nullptr, 0);
        if (chars > 0) {
            out->assign(static_cast<size_t>(chars), L'\0');
            MultiByteToWideChar(codePage, flags, text.c_str(), -1, out->data(), chars);
            out->resize(static_cast<size_t>(chars - 1));
            return true;
        }
    }
    return false;
}

// The shell's Documents folder; shell32 is loaded only when asked, so the plugin does not import it.
std::string ShellDocuments() {
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return std::string();
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    auto getFolderPath = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    std::string path;
    // SHGetFolderPathW expects room for MAX_PATH characters, which is 260.
    wchar_t buffer[260] = {};
    if (getFolderPath && getFolderPath(nullptr, 5 /* CSIDL_PERSONAL */, nullptr, 0, buffer) == S_OK) {
        path = WideToUtf8(buffer);
    }
    FreeLibrary(shell);
    return path;
}

bool Exists(const std::string& path) {
    std::wstring wide;
    struct _stat64 info;
    return Utf8ToWide(path, &wide) && _wstat64(wide.c_str(), &info) == 0;
}

// Binary mode keeps "\n" as it is, without turning it into "\r\n".
FILE* OpenForAppend(const std::string& path) {
    std::wstring wide;
    return Utf8ToWide(path, &wide) ? _wfopen(wide.c_str(), L"ab") : nullptr;
}
#else
// The user's Documents folder under the home folder.
std::string ShellDocuments() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives an empty path, which PerfFolderCandidates leaves out.
    return home && *home ? std::string(home) + kSep + "Documents" : std::string();
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }
#endif

std::string LocalTimeStamp() {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

// At most 16 characters: the name field of the identity record is not terminated when full.
std::string PluginName() {
    // One byte more than the 16 copied, so the zero fill leaves a terminator. With no registered
    // plugin the name is empty.
    char name[17] = {};
    if (const ffgl::CFFGLPluginInfo* info = ffgl::RegisteredPlugin()) {
        std::memcpy(name, info->GetPluginInfo()->PluginName, 16);
    }
    return name;
}

}  // namespace

const std::vector<std::string>& PerfFolderCandidates() { return PerfFolderCandidates(processShared.Get()); }

// Fills the list once per PerfShared, in order of preference, and returns it unchanged afterwards,
// so later changes to the environment are not seen. While the list is still empty the variables
// are read again on each call, but the shell is asked only once.
const std::vector<std::string>& PerfFolderCandidates(PerfShared& shared) {
    std::vector<std::string>& list = shared.folders;
    if (!list.empty()) return list;
    if (!shared.shellTried) {
        shared.shellTried = true;
        shared.shellDocuments = ShellDocuments();
    }
    // Entries end with a separator, so a file name can be appended directly: "/home/u/Documents"
    // becomes "/home/u/Documents/QorFX/".
    if (!shared.shellDocuments.empty()) list.push_back(shared.shellDocuments + kSep + "QorFX" + kSep);
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (const char* value = std::getenv(variable)) list.push_back(std::string(value) + Suffix());
    }
    return list;
}

// scale is a fraction: 0.5 prints as 50%.
std::string FormatPerfLine(const char* timeStamp, const char* pluginName, int width, int height, float scale,
                           double fps, double gpuAverage, double gpuMax, double cpuAverage, double cpuMax) {
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
                  timeStamp, pluginName, width, height, static_cast<double>(scale) * 100.0, fps, gpuAverage, gpuMax,
                  cpuAverage, cpuMax);
    return line;
}

PerfShared& PerfLog::Shared() const { return shared ? *shared : processShared.Get(); }

// Runs when logging turns on and after each interval, so a line covers its own frames only and
// time spent switched off does not lower the fps.
void PerfLog::ResetInterval(double now) {
    nextWrite = now + 5.0;
    intervalStart = now;
    cpuTotal = cpuMax = gpuTotal = gpuMax = 0.0;
    cpuCount = gpuCount = 0;
}

void PerfLog::BeginFrameAt(double now) {
    // Each instance looks at the shared decision at most every 3 s; in between, a disabled one
    // leaves after two comparisons.
    if (now >= nextCheck) {
        nextCheck = now + 3.0;
        PerfShared& decision = Shared();
        bool decided = false;
        // Rescan when due, or when the clock went back.
        if (now >= decision.nextScan || decision.nextScan > now + 10.0) {
            // The time is shared: after a scan at 100 s, instances checking before 103 s take its
            // result without touching the disk.
            decision.nextScan = now + 3.0;
            // Any value of FX_PERF turns logging on. The loop still runs, because a folder with
            // perf_on decides where the log goes; the first one found wins.
            decision.enabled = std::getenv("FX_PERF") != nullptr;
            decision.folder.clear();
            for (const std::string& candidate : PerfFolderCandidates(decision)) {
                if (Exists(candidate + "perf_on")) {
                    decision.enabled = true;
                    decision.folder = candidate;
                    break;
                }
            }
            if (!decision.enabled) {
                folder.clear();
                enabled = false;
                return;
            }
            if (!decision.folder.empty()) {
                folder = decision.folder;
                if (!enabled) {
                    ResetInterval(now);
                    enabled = true;
                }
                decided = true;
            } else if (!PerfFolderCandidates(decision).empty()) {
                // Switched on by FX_PERF alone, so the log goes to the preferred candidate.
                decision.folder = PerfFolderCandidates(decision).front();
            }
        }
        // Reached without a scan by this call, or after one that found no perf_on: the instance
        // takes over the shared folder and switch.
        if (!decided) {
            folder = decision.folder;
            if (!decision.enabled) {
                enabled = false;
                return;
            }
            // Only the change from off to on resets the totals; otherwise the 3 s check would wipe
            // an interval before its 5 s were over.
            if (!enabled) {
                ResetInterval(now);
                enabled = true;
            }
        }
    } else if (!enabled) {
        return;
    }

    frameStart = now;
    if (!queriesCreated) {
        // Slot s owns queries 2s for the start and 2s + 1 for the end, so slot 3 uses 6 and 7.
        glGenQueries(8, queries);
        std::fill(std::begin(pending), std::end(pending), false);
        slot = 0;
        queriesCreated = true;
    }
    ReadFinishedSlots();
    // If the GPU is four frames behind, this slot's pair is still unread; the frame then goes
    // without a GPU time instead of overwriting it.
    if (!pending[slot]) {
        glQueryCounter(queries[2 * slot], GL_TIMESTAMP);
    }
}

// Reads only what the GPU has finished, so the render thread never waits.
void PerfLog::ReadFinishedSlots() {
    for (int i = 0; i < 4; ++i) {
        if (!pending[i]) continue;
        // The end stamp is issued last, so once it is available the start is too.
        GLint available = 0;
        glGetQueryObjectiv(queries[2 * i + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(queries[2 * i], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries[2 * i + 1], GL_QUERY_RESULT, &end);
        pending[i] = false;
        // The values are unsigned: an end before the start would wrap to an enormous time and
        // spoil the maximum.
        if (end > start) {
            const double ms = static_cast<double>(end - start) / 1e6;
            gpuTotal += ms;
            gpuMax = std::max(gpuMax, ms);
            ++gpuCount;
        }
    }
}

void PerfLog::EndFrameAt(double now, int viewportWidth, int viewportHeight, float renderScale) {
    if (!enabled) return;
    // pending[slot] has not changed since BeginFrameAt, so the end is stamped only when the start
    // was.
    if (queriesCreated && !pending[slot]) {
        glQueryCounter(queries[2 * slot + 1], GL_TIMESTAMP);
        pending[slot] = true;
        slot = (slot + 1) % 4;
    }
    const double cpu = (now - frameStart) * 1000.0;
    ++cpuCount;
    cpuTotal += cpu;
    cpuMax = std::max(cpuMax, cpu);
    if (now < nextWrite) return;

    if (FILE* file = OpenForAppend(folder + "perf.log")) {
        // 300 frames in 5 s give 60 fps; the lower bound avoids a division by zero.
        const double fps = static_cast<double>(cpuCount) / std::max(now - intervalStart, 0.001);
        // -1 marks an interval in which no GPU time was read, which a true average cannot be.
        const double gpuAverage = gpuCount > 0 ? gpuTotal / gpuCount : -1.0;
        const std::string line =
            FormatPerfLine(LocalTimeStamp().c_str(), PluginName().c_str(), viewportWidth, viewportHeight, renderScale,
                           fps, gpuAverage, gpuMax, cpuTotal / std::max(cpuCount, 1), cpuMax);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    // Also after a failed open, so the next attempt comes 5 s later and not on the next frame.
    ResetInterval(now);
}

// Needs the context the queries were made in. The totals stay and only unread results are lost;
// the next enabled BeginFrameAt creates new queries.
void PerfLog::ReleaseQueries() {
    if (queriesCreated) {
        glDeleteQueries(8, queries);
        std::fill(std::begin(queries), std::end(queries), 0u);
    }
    queriesCreated = false;
    std::fill(std::begin(pending), std::end(pending), false);
}

}  // namespace fx
