/*
 * Locates the effect library and the presets by trying fixed folders relative to the running
 * executable, then the install prefix. DefaultPluginCandidates() and PresetFolders() build ordered
 * lists, and FindDefaultPlugin(), FindPreset() and ListPresets() walk them, so list order decides
 * which copy wins. Nothing is cached: a later call looks at the disk again. A search without a
 * match returns an empty string or list.
 */
#include "hostkit/PluginLocator.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kPluginFile = "QorDotweaver.dll";
#else
constexpr const char* kPluginFile = "QorDotweaver.so";
#endif

#ifndef FXHOST_INSTALL_PREFIX
// Fallback for a build that does not define the prefix; the value must be something fs::path can
// be built from, such as a string literal.
#define FXHOST_INSTALL_PREFIX "/usr/local"
#endif

// The build tree keeps the plugin in plugins/ and the tool in tools/; an install puts the tool in
// bin/, the plugin in lib/qor-dotweaver/ and the presets in share/qor-dotweaver/presets/.
const char* const kPluginFolders[] = {".", "../plugins", "../lib/qor-dotweaver"};
const char* const kPresetFolders[] = {"presets", "../presets", "../share/qor-dotweaver/presets"};

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Works on the text alone, so it also serves paths that do not exist: "/opt/x/bin/../lib" becomes
// "/opt/x/lib". Symbolic links are not resolved.
std::string Normal(const fs::path& p) {
    return p.lexically_normal().string();
}

}  // namespace

std::string ExecutableFolder() {
#ifdef _WIN32
    char buffer[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(sizeof(buffer)));
    // A path that does not fit returns the buffer size, so n == sizeof(buffer) means a cut path
    // and counts as failure.
    if (n == 0 || n >= sizeof(buffer)) return "";
    return fs::path(buffer).parent_path().string();
#else
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
#endif
}

std::vector<std::string> DefaultPluginCandidates() {
    std::vector<std::string> out;
    const std::string here = ExecutableFolder();
    if (!here.empty())
        for (const char* folder : kPluginFolders) out.push_back(Normal(fs::path(here) / folder / kPluginFile));
    // Added even when the executable's folder is unknown, so the list is never empty.
    out.push_back(Normal(fs::path(FXHOST_INSTALL_PREFIX) / "lib/qor-dotweaver" / kPluginFile));
    return out;
}

std::string FindDefaultPlugin() {
    for (const std::string& candidate : DefaultPluginCandidates())
        if (IsFile(candidate)) return candidate;
    return "";
}

std::vector<std::string> PresetFolders() {
    std::vector<fs::path> candidates;
    const std::string here = ExecutableFolder();
    if (!here.empty())
        for (const char* folder : kPresetFolders) candidates.push_back(fs::path(here) / folder);
    candidates.push_back(fs::path(FXHOST_INSTALL_PREFIX) / "share/qor-dotweaver/presets");
    std::vector<std::string> out;
    for (const fs::path& c : candidates) {
        const std::string p = Normal(c);
        // A tool in /usr/local/bin with the default prefix reaches
        // /usr/local/share/qor-dotweaver/presets twice; comparing normalised text keeps it once,
        // at its earlier place.
        if (IsDir(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

std::string FindPreset(const std::string& name) {
    // A name, not a path: nothing outside the preset folders is reached through it.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return "";
    // "soft.json" stays as it is, "soft" becomes "soft.json", and "soft.v2" becomes "soft.v2.json"
    // because only the exact extension .json counts.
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
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            if (e.path().extension() != ".json" || !IsFile(e.path())) continue;
            const std::string name = e.path().stem().string();
            // The set spans all folders, so a name already taken from an earlier folder is skipped
            // here.
            if (seen.insert(name).second) here.push_back({name, e.path().string()});
        }
        out.insert(out.end(), here.begin(), here.end());
    }
    // Names are unique by now, so the order is fully determined although std::sort is not stable.
    std::sort(out.begin(), out.end(), [](const PresetEntry& a, const PresetEntry& b) { return a.name < b.name; });
    return out;
}
