#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The one way fxhost writes files. Everything is first written under an unpredictable name in the
// target's folder, created exclusively (never opened through a link someone planted there), and
// renamed into place only when complete, so the target is either the old file or the whole new
// one, never a link and never half written. Every temporary name is also kept in a fixed table that
// a signal handler can empty without allocating (CleanupTable::RemoveAllNow).

namespace CleanupTable {
// Slots are few and fixed; Add returns -1 when the table is full (the path is then only removed
// on the normal way out).
int AddFile(const std::string& path);
// A private folder: its files are removed, then the folder (a folder inside it is left alone).
int AddFolder(const std::string& path);
// A child process that writes into one of the temporary names: killed before they are removed.
int AddChild(int pid);
void Forget(int slot);
// Async-signal-safe: kills the registered children, unlinks the files, empties and removes the
// folders. For a signal handler on the way out.
void RemoveAllNow();
}  // namespace CleanupTable

// A new file that becomes `target` when committed.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Abort(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Create(const std::string& target, std::string* error);
    bool Write(const void* data, size_t size, std::string* error);
    // Flushes to the disk (a full disk shows here, not after the rename), gives the file the mode a
    // new file gets, and renames it over the target.
    bool Commit(std::string* error);
    void Abort();
    const std::string& Path() const { return temp; }
    // The errno of the last step that failed.
    int Failure() const { return failure; }

private:
    std::string target;
    int failure = 0;
    std::string temp;
    int fd = -1;
    int slot = -1;
};

// A folder only we can enter (mode 0700), created beside a target: fxhost's children write there
// under names we choose, out of reach of other users.
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder() { Remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder goes into the folder of target.
    bool Create(const std::string& target, std::string* error);
    // Removes the folder and everything in it.
    void Remove();
    // Leaves the folder where it is (it holds files that must not be lost).
    void Keep();
    const std::string& Path() const { return path; }  // "" when there is none
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
    int slot = -1;
};

// Moves finished files from a private folder to their places as one step. Every destination is
// checked first (not a folder, replaceable); when a move fails part-way, the files it replaced are
// put back, so the user's files stay as they were. `stale` are existing files that also go (an old
// sequence's frames beyond the new end); they come back too on failure.
struct FileMove {
    std::string from;
    std::string to;
};
bool CommitMoves(const std::vector<FileMove>& moves, const std::vector<std::string>& stale,
                 const std::string& backupFolder, bool overwrite, std::string* error);

// 0666 without the process's umask: the mode any new file of this process gets.
unsigned NewFileMode();
