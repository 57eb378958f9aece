/*
 * Writes output under temporary names beside the target and renames it into place, while a fixed
 * table of slots lists what a signal handler has to remove. A TempFile goes through Create, Write
 * and Commit; a TempFolder through Create, then Remove or Keep. Both claim a slot before the name
 * exists on disk and free it once the name is gone or handed over. CommitMoves swaps in a group of
 * finished files, parking the replaced ones in a backup folder until the whole group is in place.
 */
#include "hostkit/SafeOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <csignal>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// kBusy marks a slot whose path and pid are still being filled in; RemoveAllNow acts only on the
// last three kinds and so passes over it.
enum SlotKind : int { kFree = 0, kBusy, kFile, kFolder, kChild };

constexpr int kSlots = 32;
constexpr size_t kSlotPath = 4096;

struct Slot {
    std::atomic<int> kind{kFree};
    int pid = 0;
    char path[kSlotPath] = {};
};

Slot table[kSlots];

// Takes the first free slot by compare-exchange, so two threads cannot get the same one, and
// stores the final kind last, when path and pid are complete. Returns -1 when the path does not
// fit with its terminating zero or when all 32 slots are taken.
int Claim(int kind, const std::string& path, int pid) {
    if (path.size() >= kSlotPath) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!table[i].kind.compare_exchange_strong(expected, kBusy)) continue;
        std::memcpy(table[i].path, path.c_str(), path.size() + 1);
        table[i].pid = pid;
        table[i].kind.store(kind);
        return i;
    }
    return -1;
}

#if defined(__linux__)
// The record layout getdents64 writes: name runs on past its one declared element, and reclen is
// the distance to the next record.
struct LinuxDirent64 {
    unsigned long long ino;
    long long off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Unlinks what the folder holds with raw system calls only: readdir may allocate, a handler may not.
void EmptyFolderNow(const char* path) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    // Static, to keep 8 KB off the handler's stack, and aligned for the 64-bit fields read from
    // it.
    alignas(8) static char buffer[8192];
    // Unlinking while reading can skip entries, so the folder is read again until a pass removes nothing.
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        lseek(dir, 0, SEEK_SET);
        for (;;) {
            const long n = syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
                const char* name = entry->name;
                const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
                // With flag 0 a subfolder is not removed and does not count as progress, so the
                // passes still come to an end.
                if (!dots && unlinkat(dir, name, 0) == 0) removed = true;
                at += entry->reclen;
            }
        }
        if (!removed) break;
    }
    close(dir);
}
#else
void EmptyFolderNow(const char*) {}
#endif

// 12 letters and digits from the system's random source: a name other users cannot guess.
std::string RandomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text;
    for (int i = 0; i < 12; ++i) text += kLetters[random() % 36];
    return text;
}

// "DIR/.NAME.RANDOM": hidden, beside the target, and short enough for any file system.
std::string SiblingName(const std::string& target) {
    // The separator stays with the folder part: "out/a.png" gives "out/.a.png." plus the random
    // part, and a bare "a.png" stays in the current folder. Sharing the target's folder lets the
    // later rename work without copying.
    const size_t slash = target.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // 180 bytes, two dots and 12 random characters make 194, below the usual limit of 255.
    if (base.size() > 180) base.resize(180);
    return dir + "." + base + "." + RandomPart();
}

std::string Errno(int code) {
    return std::strerror(code);
}

}  // namespace

namespace CleanupTable {

int AddFile(const std::string& path) {
    return Claim(kFile, path, 0);
}

int AddFolder(const std::string& path) {
    return Claim(kFolder, path, 0);
}

int AddChild(int pid) {
    // kill() takes 0 and negative numbers as groups of processes, so only a positive pid may enter
    // the table.
    return pid > 0 ? Claim(kChild, "", pid) : -1;
}

void Forget(int slot) {
    // Accepts -1, so owners can hand back the result of a failed claim unchecked.
    if (slot >= 0 && slot < kSlots) table[slot].kind.store(kFree);
}

void RemoveAllNow() {
#ifndef _WIN32
    // Children first, so none writes a file after it was removed.
    for (Slot& s : table) {
        if (s.kind.load() != kChild) continue;
        kill(s.pid, SIGKILL);
        // SIGKILL does not wait; only after this is the child surely gone and unable to write
        // again.
        waitpid(s.pid, nullptr, 0);
    }
    for (Slot& s : table)
        if (s.kind.load() == kFile) unlink(s.path);
    for (Slot& s : table) {
        if (s.kind.load() != kFolder) continue;
        EmptyFolderNow(s.path);
        rmdir(s.path);
    }
#endif
}

}  // namespace CleanupTable

unsigned NewFileMode() {
    // Worked out on the first call and kept, so a later change of the umask is not seen. A mask of
    // 022 gives 0644, and 077 gives 0600.
    static const unsigned mode = [] {
        unsigned mask = 022;
#if defined(__linux__)
        // Read, not set: umask() would change it for a moment under other threads.
        std::ifstream status("/proc/self/status");
        std::string line;
        bool found = false;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) != 0) continue;
            mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
            found = true;
            break;
        }
        if (!found) {
            // umask() reports the old mask only by setting a new one, so the old one is put back
            // at once.
            mask = static_cast<unsigned>(umask(022));
            umask(static_cast<mode_t>(mask));
        }
#elif !defined(_WIN32)
        mask = static_cast<unsigned>(umask(022));
        umask(static_cast<mode_t>(mask));
#endif
        return 0666u & ~mask;
    }();
    return mode;
}

// Drops any unfinished file first, so one object can be used again. Another random name is tried
// only when the last was taken, up to 100 times; other errors, such as a missing folder, would
// meet every name and end the search.
bool TempFile::Create(const std::string& path, std::string* error) {
    Abort();
    target = path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = SiblingName(target);
        // In the table before it exists, so that no signal finds the file there and its name not.
        const int claimed = CleanupTable::AddFile(name);
#ifdef _WIN32
        const int handle = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        // O_EXCL refuses any existing name, a planted link included; O_NOFOLLOW says so twice.
        const int handle = open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
#endif
        const int openErrno = errno;
        if (handle >= 0) {
            fd = handle;
            temp = name;
            slot = claimed;
            return true;
        }
        // The name was not created here, so the handler must not unlink it.
        CleanupTable::Forget(claimed);
        if (openErrno != EEXIST) {
            failure = openErrno;
            if (error) *error = "cannot write '" + target + "': " + Errno(failure);
            return false;
        }
    }
    failure = EEXIST;
    if (error) *error = "cannot write '" + target + "': no free temporary name in its folder";
    return false;
}

// Loops because one call may take only part of the data; an interrupted call is repeated from the
// same place. A result of 0 is reported as a full disk. Any failure discards the whole temporary
// file, not just the last piece.
bool TempFile::Write(const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
#ifdef _WIN32
        const int n = _write(fd, bytes, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
#else
        const ssize_t n = write(fd, bytes, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : ENOSPC;
            failure = why;
            if (error) *error = "cannot write '" + target + "': " + Errno(why);
            Abort();
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool TempFile::Commit(std::string* error) {
    if (fd < 0) {
        if (error) *error = "cannot write '" + target + "': the file was not created";
        return false;
    }
#ifdef _WIN32
    const bool synced = _commit(fd) == 0;
    const int syncErrno = errno;
    const bool closed = _close(fd) == 0;
#else
    // Synced before the rename, so that the target's name does not come to stand for data still in
    // memory.
    const bool synced = fsync(fd) == 0;
    const int syncErrno = errno;
    // Created as 0600, the file opens up to others only now that it is complete.
    fchmod(fd, static_cast<mode_t>(NewFileMode()));
    const bool closed = close(fd) == 0;
#endif
    const int closeErrno = errno;
    // Cleared even when closing failed, or Abort() could close a number that by then belongs to
    // another file.
    fd = -1;
    if (!synced || !closed) {
        if (error) *error = "cannot write '" + target + "': " + Errno(!synced ? syncErrno : closeErrno);
        Abort();
        return false;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        if (error) *error = "cannot move the finished file to '" + target + "': " + ec.message();
        Abort();
        return false;
    }
    // The temporary name no longer exists; clearing the slot and temp leaves the destructor's
    // Abort() nothing to remove.
    CleanupTable::Forget(slot);
    slot = -1;
    temp.clear();
    return true;
}

// Works in any state, as cleared members are skipped. The file is closed before it is removed,
// because Windows does not remove an open one.
void TempFile::Abort() {
    if (fd >= 0) {
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
    }
    fd = -1;
    if (!temp.empty()) std::remove(temp.c_str());
    CleanupTable::Forget(slot);
    slot = -1;
    temp.clear();
}

bool TempFolder::Create(const std::string& target, std::string* error) {
    Remove();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = SiblingName(target);
        const int claimed = CleanupTable::AddFolder(name);
#ifdef _WIN32
        const int made = _mkdir(name.c_str());
#else
        // mkdir fails on any existing name, so success means the folder is new and ours.
        const int made = mkdir(name.c_str(), 0700);
#endif
        const int mkdirErrno = errno;
        if (made == 0) {
            path = name;
            slot = claimed;
            return true;
        }
        CleanupTable::Forget(claimed);
        if (mkdirErrno != EEXIST) {
            if (error) *error = "cannot write into the folder of '" + target + "': " + Errno(mkdirErrno);
            return false;
        }
    }
    if (error) *error = "cannot write into the folder of '" + target + "': no free temporary name";
    return false;
}

// Neither the handler nor the destructor removes the folder after this. Path() is empty from here
// on, so a caller that wants to report the folder reads it first.
void TempFolder::Keep() {
    CleanupTable::Forget(slot);
    slot = -1;
    path.clear();
}

void TempFolder::Remove() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    CleanupTable::Forget(slot);
    slot = -1;
    path.clear();
}

namespace {

// What exists at path without following a link: 0 none, 1 a folder, 2 a file or a link, 3 anything
// else (a device, a pipe, a socket).
int WhatIsAt(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself, so a link to a folder, or to nothing, counts as 2 and is replaced
    // like a file.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return 0;
    if (fs::is_directory(status)) return 1;
    return fs::is_regular_file(status) || fs::is_symlink(status) ? 2 : 3;
}

}  // namespace

bool CommitMoves(const std::vector<FileMove>& moves, const std::vector<std::string>& stale,
                 const std::string& backupFolder, bool overwrite, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // All destinations are checked before the first change, so a refusal of the last one leaves
    // the others untouched.
    for (const FileMove& m : moves) {
        const int there = WhatIsAt(m.to);
        if (there == 1) return fail("cannot replace '" + m.to + "': it is a folder; nothing was written");
        if (there == 3) return fail("cannot replace '" + m.to + "': it is not a regular file; nothing was written");
        if (there == 2 && !overwrite)
            return fail("'" + m.to + "' already exists; use -y (--overwrite) to replace it");
    }
    std::error_code ec;
    // An existing folder gives false without an error code and is refused too: the numbered
    // backups must not meet older files, and the folder is later deleted with all it holds.
    if (!fs::create_directory(backupFolder, ec))
        return fail("cannot prepare '" + backupFolder + "': " + (ec ? ec.message() : std::string("it exists")) +
                    "; nothing was written");

    struct Step {
        std::string to;
        std::string backup;  // where the file it replaced went; "" when there was none
        bool placed = false;  // the new file is at `to`
    };
    std::vector<Step> steps;
    std::string kept;
    auto rollBack = [&] {
        bool restored = true;
        // Newest first: if one path was replaced twice, undoing the second step brings back the
        // first new file, and undoing the first brings back the original.
        for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
            std::error_code ignored;
            // A new file already placed is deleted, not returned to its source.
            if (s->placed) fs::remove(s->to, ignored);
            if (!s->backup.empty()) {
                fs::rename(s->backup, s->to, ignored);
                if (ignored) restored = false;
            }
        }
        // A file that could not go back is never deleted with the folder.
        std::error_code ignored;
        if (restored) fs::remove_all(backupFolder, ignored);
        else kept = "; the files it replaced are kept in '" + backupFolder + "'";
    };
    // The replaced files are moved aside, not removed, until every new one is in place.
    auto moveAside = [&](const std::string& path, Step* step) {
        if (WhatIsAt(path) == 0) return true;
        // The current step is already in the list, so backups are named "1", "2" and so on,
        // without repeats.
        step->backup = backupFolder + "/" + std::to_string(steps.size());
        fs::rename(path, step->backup, ec);
        // The file never left its place, so rollBack must not look for a backup of it.
        if (ec) step->backup.clear();
        return !ec;
    };
    for (const FileMove& m : moves) {
        // Recorded before anything moves, so that a rollback covers this step too, even when only
        // its old file was set aside.
        steps.push_back({m.to, "", false});
        Step& step = steps.back();
        if (!moveAside(m.to, &step)) {
            const std::string why = ec.message();
            rollBack();
            return fail("cannot replace '" + m.to + "': " + why + "; nothing was written" + kept);
        }
        fs::rename(m.from, m.to, ec);
        if (ec) {
            const std::string why = ec.message();
            rollBack();
            return fail("cannot move '" + m.from + "' to '" + m.to + "': " + why + "; nothing was written" + kept);
        }
        step.placed = true;
    }
    // Nothing new takes these places, so placed stays false and a rollback only moves the old file
    // back.
    for (const std::string& path : stale) {
        steps.push_back({path, "", false});
        if (!moveAside(path, &steps.back())) {
            const std::string why = ec.message();
            rollBack();
            return fail("cannot remove '" + path + "' of the old sequence: " + why + "; nothing was written" + kept);
        }
    }
    // From here there is no way back: the replaced and stale files go for good. A failure to
    // delete them does not change the result, since the new files are in place.
    fs::remove_all(backupFolder, ec);
    return true;
}
