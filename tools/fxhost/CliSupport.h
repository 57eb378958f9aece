#pragma once

#include <string>
#include <vector>

// Exit codes: 2 when the command line is wrong (options, values, parameter names, paths that do
// not exist), 1 when something fails while running (plugin, GL, decoding, writing).
constexpr int kExitOk = 0;
constexpr int kExitRuntime = 1;
constexpr int kExitUsage = 2;

// Prints "fxhost: error: MESSAGE" to standard error and returns code.
int Fail(int code, const std::string& message);
void Warn(const std::string& message);
// "fxhost: MESSAGE" on standard error: something the user should know that is not wrong.
void Note(const std::string& message);

// "WxH" with both sides between 1 and maxSide.
// With fitSide, a side of -1 (-2: rounded to an even number) is left to follow the input's aspect,
// as in ffmpeg's scale: kFitSide or kFitEvenSide until FitSize resolves it.
constexpr int kFitSide = -1;
constexpr int kFitEvenSide = -2;
bool ParseSize(const std::string& text, int maxSide, int* width, int* height, std::string* error, bool fitSide = false);
void FitSize(int inWidth, int inHeight, int* width, int* height);
// A line saying that the size changes the input's shape; empty when it keeps it.
std::string StretchNote(int inWidth, int inHeight, int width, int height);

bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// The folder a new file at path would go into exists and is a folder.
bool ParentFolderExists(const std::string& path);

// A point or length in a clip: seconds ("2.5", "2.5s", "1:02.5", "0:01:02"), or frames ("75f").
struct TimeOrFrames {
    double seconds = 0.0;
    long long frames = -1;  // >= 0 when given in frames
    bool InFrames() const { return frames >= 0; }
};
bool ParseTimeOrFrames(const std::string& text, TimeOrFrames* out);

// Splits an argument text at blanks; quotes ('...' or "...") and backslashes keep blanks inside
// one argument. Nothing is expanded: no shell is involved.
bool SplitArguments(const std::string& text, std::vector<std::string>* out, std::string* error);
