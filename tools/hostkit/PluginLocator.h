#pragma once

#include <string>
#include <vector>

// Where fxhost finds what ships with it: the effect's library and the presets folder, looked up
// beside the tool's own executable first (the build tree and an unpacked release), then under the
// install prefix it was built for.

// The folder holding the running executable; empty when the system cannot say.
std::string ExecutableFolder();

// Candidate paths of the shipped plugin, in search order.
std::vector<std::string> DefaultPluginCandidates();
// The first candidate that exists, or empty.
std::string FindDefaultPlugin();

// Preset folders in search order (existing ones only).
std::vector<std::string> PresetFolders();
// NAME or NAME.json in the preset folders; empty when none has it.
std::string FindPreset(const std::string& name);

struct PresetEntry {
    std::string name;  // file name without .json
    std::string path;
};
// Every preset in the folders, by name; a name found twice is taken from the first folder.
std::vector<PresetEntry> ListPresets();
