/*
 * Works out where the plugin libraries and preset files lie, starting from the folder of the
 * running executable and the install prefix. The functions ending in CandidatesFor build ordered
 * path lists from their arguments without touching the disk; the Find functions walk such a list
 * and return the first entry that exists, or an empty string. ExecutableFolder collects the clues
 * and, outside Windows, leaves the choice between them to ExecutableFolderFrom. List order is
 * therefore precedence: places beside the executable win over the install prefix.
 */
#include "hostkit/PluginLocator.h"
#include "hostkit/TextCase.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/auxv.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kPluginFile = "QorDotweaver.dll";
constexpr const char* kPluginExtension = ".dll";
#else
constexpr const char* kPluginFile = "QorDotweaver.so";
constexpr const char* kPluginExtension = ".so";
#endif

#ifndef FXHOST_INSTALL_PREFIX
// Used when the build defines no prefix of its own.
#define FXHOST_INSTALL_PREFIX "/usr/local"
#endif

// The build tree keeps the plugin in plugins/ and the tool in tools/; an install puts the tool in
// bin/, the plugin in lib/qor-dotweaver/ and the presets in share/qor-dotweaver/presets/.
const char* const kPluginFolders[] = {".", "../plugins", "../lib/qor-dotweaver"};
// Relative to the executable's folder and tried in this order, as are the plugin folders above.
const char* const kPresetFolders[] = {"presets", "../presets", "../share/qor-dotweaver/presets"};

bool IsFile(const fs::path& p) {
    // The error_code overload makes an unreadable or missing path count as no file instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string Normal(const fs::path& p) {
    // Purely textual, so it also works for paths that do not exist: "/opt/x/bin/../plugins"
    // becomes "/opt/x/plugins".
    return p.lexically_normal().string();
}

// The real file behind a path (links resolved), or empty when it is no file.
std::string RealFile(const fs::path& p) {
    std::error_code ec;
    const fs::path real = fs::canonical(p, ec);
    return !ec && IsFile(real) ? real.string() : std::string();
}

#ifndef _WIN32
std::string CurrentFolder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// Taken while the program starts, before anything could change the working folder that a relative
// start path is relative to.
const std::string gStartCwd = CurrentFolder();
#endif

}  // namespace

// A /proc answer wins and is used as it is. Otherwise the start path is joined to the start folder
// and its links are resolved, so a link in one folder leads to the folder of the real file.
// "tools/run" started in "/work" gives "/work/tools" if no links are involved. An empty result
// means unknown.
std::string ExecutableFolderFrom(const ExecutableClues& clues) {
    if (!clues.procSelfExe.empty()) return fs::path(clues.procSelfExe).parent_path().string();
    if (clues.startedAs.empty()) return "";
    // exec takes a path without a slash as relative too: the shell's PATH search has already
    // turned a command name into the path it ran.
    fs::path exe(clues.startedAs);
    if (!exe.is_absolute()) {
        if (clues.startCwd.empty()) return "";
        exe = fs::path(clues.startCwd) / exe;
    }
    const std::string real = RealFile(exe);
    return real.empty() ? std::string() : fs::path(real).parent_path().string();
}

std::string ExecutableFolder() {
#ifdef _WIN32
    char buffer[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(sizeof(buffer)));
    // GetModuleFileNameA returns 0 on failure and the buffer size when the path was cut off; a
    // truncated path would name the wrong folder.
    if (n == 0 || n >= sizeof(buffer)) return "";
    return fs::path(buffer).parent_path().string();
#else
    ExecutableClues clues;
    std::error_code ec;
    // The link target is already the full path. Where /proc is not mounted this fails, the clue
    // stays empty and the start path decides.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) clues.procSelfExe = exe.string();
    // The kernel keeps the path given to exec in the auxiliary vector, which needs no /proc.
    if (const char* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN))) clues.startedAs = execfn;
    clues.startCwd = gStartCwd;
    return ExecutableFolderFrom(clues);
#endif
}

std::string InstallPrefix() {
    return FXHOST_INSTALL_PREFIX;
}

namespace {

// An empty folder or prefix simply adds no entries. The list may repeat a path: for an executable
// in /usr/local/bin with the prefix /usr/local, the last two entries are the same, which costs a
// lookup but does not change the first match.
std::vector<std::string> CandidatesOf(const std::string& exeFolder, const std::string& prefix, const std::string& file) {
    std::vector<std::string> out;
    if (!exeFolder.empty())
        for (const char* folder : kPluginFolders) out.push_back(Normal(fs::path(exeFolder) / folder / file));
    if (!prefix.empty()) out.push_back(Normal(fs::path(prefix) / "lib/qor-dotweaver" / file));
    return out;
}

}  // namespace

std::vector<std::string> PluginCandidatesFor(const std::string& exeFolder, const std::string& prefix) {
    return CandidatesOf(exeFolder, prefix, kPluginFile);
}

const std::vector<std::string>& ShippedPluginNames() {
    // A function-local static, so the returned reference stays valid after the call.
    static const std::vector<std::string> names = {"QorDotweaver", "QorAlpha"};
    return names;
}

std::string ShippedPluginName(const std::string& name) {
    // Ignores case but returns the listed spelling: "qoralpha" gives "QorAlpha", which is what the
    // file name needs on a case-sensitive file system.
    for (const std::string& shipped : ShippedPluginNames())
        if (Lower(shipped) == Lower(name)) return shipped;
    return "";
}

std::vector<std::string> ShippedPluginCandidates(const std::string& name) {
    const std::string shipped = ShippedPluginName(name);
    // A name outside the list yields no candidates, so caller text is never used to build a path
    // here.
    if (shipped.empty()) return {};
    return CandidatesOf(ExecutableFolder(), InstallPrefix(), shipped + kPluginExtension);
}

std::string FindShippedPlugin(const std::string& name) {
    for (const std::string& candidate : ShippedPluginCandidates(name))
        if (IsFile(candidate)) return candidate;
    return "";
}

std::vector<std::string> PresetFolderCandidatesFor(const std::string& exeFolder, const std::string& prefix) {
    std::vector<std::string> out;
    if (!exeFolder.empty())
        for (const char* folder : kPresetFolders) out.push_back(Normal(fs::path(exeFolder) / folder));
    if (!prefix.empty()) out.push_back(Normal(fs::path(prefix) / "share/qor-dotweaver/presets"));
    return out;
}

std::vector<std::string> DefaultPluginCandidates() {
    return PluginCandidatesFor(ExecutableFolder(), InstallPrefix());
}

std::string FindDefaultPlugin() {
    for (const std::string& candidate : DefaultPluginCandidates())
        if (IsFile(candidate)) return candidate;
    return "";
}

std::vector<std::string> DefaultPresetFolderCandidates() {
    return PresetFolderCandidatesFor(ExecutableFolder(), InstallPrefix());
}

std::vector<std::string> PresetFolders() {
    std::vector<std::string> out;
    // Drops the repeats that the candidate list may hold. Order is kept, since it decides which
    // folder wins for presets of the same name.
    for (const std::string& p : DefaultPresetFolderCandidates())
        if (IsDir(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    return out;
}

std::string FindPreset(const std::string& name) {
    // A name, not a path: nothing outside the preset folders is reached through it.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return "";
    // Only a final ".json" counts as the extension, so "soft.v2" becomes "soft.v2.json" while
    // "soft.json" is kept.
    const std::string file = fs::path(name).extension() == ".json" ? name : name + ".json";
    for (const std::string& folder : PresetFolders()) {
        const fs::path p = fs::path(folder) / file;
        if (IsFile(p)) return p.string();
    }
    return "";
}

std::vector<PresetEntry> ListPresets() {
    std::vector<PresetEntry> out;
    std::set<std::string> seen;
    for (const std::string& folder : PresetFolders()) {
        std::vector<PresetEntry> here;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            if (e.path().extension() != ".json" || !IsFile(e.path())) continue;
            const std::string name = e.path().stem().string();
            // The first folder to hold a name keeps it, so the listed path is the one FindPreset
            // returns for that name.
            if (seen.insert(name).second) here.push_back({name, e.path().string()});
        }
        out.insert(out.end(), here.begin(), here.end());
    }
    // Names are unique by now, so the order is fully determined. The comparison is by bytes, which
    // puts "Zoom" before "bloom".
    std::sort(out.begin(), out.end(), [](const PresetEntry& a, const PresetEntry& b) { return a.name < b.name; });
    return out;
}
