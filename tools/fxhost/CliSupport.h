#pragma once

#include <string>

// Exit codes: 2 when the command line is wrong (options, values, parameter names, paths that do
// not exist), 1 when something fails while running (plugin, GL, decoding, writing).
constexpr int kExitOk = 0;
constexpr int kExitRuntime = 1;
constexpr int kExitUsage = 2;

// Prints "fxhost: error: MESSAGE" to standard error and returns code.
int Fail(int code, const std::string& message);
void Warn(const std::string& message);

// "WxH" with both sides between 1 and maxSide.
bool ParseSize(const std::string& text, int maxSide, int* width, int* height, std::string* error);

bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// The folder a new file at path would go into exists and is a folder.
bool ParentFolderExists(const std::string& path);
