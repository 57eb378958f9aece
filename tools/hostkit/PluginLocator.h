#pragma once

#include <string>
#include <vector>

// Where fxhost finds what ships with it: the effect's library and the presets folder, looked up
// beside the tool's own executable first (the build tree and an unpacked release), then under the
// install prefix it was built for.

// What the running program can learn about its own path. /proc is missing in some chroots and
// containers, so the path it was started with is the fallback.
struct ExecutableClues {
    std::string procSelfExe;  // the target of /proc/self/exe; empty without /proc
    std::string startedAs;    // the path given to exec: absolute, or relative to the start folder
    std::string startCwd;     // the working folder when the program started
};

// The folder of the executable the clues describe, symbolic links resolved; empty when none fits.
std::string ExecutableFolderFrom(const ExecutableClues& clues);

// The folder holding the running executable; empty when the system cannot say.
std::string ExecutableFolder();

// The install prefix this fxhost was built for (the fallback after its own folder).
std::string InstallPrefix();

// Plugin paths in search order for a given executable folder (empty: unknown) and prefix.
std::vector<std::string> PluginCandidatesFor(const std::string& exeFolder, const std::string& prefix);
// Preset folders in search order for the same, existing or not.
std::vector<std::string> PresetFolderCandidatesFor(const std::string& exeFolder, const std::string& prefix);

// Candidate paths of the shipped plugin, in search order.
std::vector<std::string> DefaultPluginCandidates();
// The first candidate that exists, or empty.
std::string FindDefaultPlugin();

// The plugins that ship beside the tool, by their names (QorDotweaver, QorAlpha).
const std::vector<std::string>& ShippedPluginNames();
// The shipped plugin a name means, case-insensitively ("qoralpha"); empty when it names none.
std::string ShippedPluginName(const std::string& name);
// Where the shipped plugin of that name is looked for, in search order, and the first that exists.
std::vector<std::string> ShippedPluginCandidates(const std::string& name);
std::string FindShippedPlugin(const std::string& name);

// Preset folders in search order (existing ones only).
std::vector<std::string> PresetFolders();
// Every folder looked in for presets, existing or not, for saying where none was found.
std::vector<std::string> DefaultPresetFolderCandidates();
// NAME or NAME.json in the preset folders; empty when none has it.
std::string FindPreset(const std::string& name);

struct PresetEntry {
    std::string name;  // file name without .json
    std::string path;
};
// Every preset in the folders, by name; a name found twice is taken from the first folder.
std::vector<PresetEntry> ListPresets();
