/*
 * Runs one external program at a time on POSIX systems, with at most one data pipe, either into
 * its stdin or out of its stdout. Start spawns it and sets pid and pipeFd, WriteAll and ReadUpTo
 * move bytes through pipeFd, and Wait closes the pipe, collects the exit code and resets pid so
 * the object can start again. The child's stderr goes to a temporary file instead of a second
 * pipe, so a talkative child cannot stall on it; ErrorText and ErrorTail read it after Wait. On
 * Windows nothing can be started, and Start reports that.
 */
#include "hostkit/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves the declaration of environ to the program.
extern char** environ;
#endif

namespace {

// At the front just line breaks go, so the first line keeps its indentation: "\n  a \n" becomes "
// a".
std::string TrimText(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    size_t start = 0;
    while (start < s.size() && (s[start] == '\n' || s[start] == '\r')) ++start;
    return s.substr(start);
}

}  // namespace

// Kill also waits for the child, so a destroyed object leaves no zombie process behind.
ChildProcess::~ChildProcess() {
    Kill();
    if (errFile) std::fclose(errFile);
}

#ifndef _WIN32

bool ChildProcess::Available(const std::string& program) {
    if (program.empty()) return false;
    // As in a shell, a name with a slash is a path and is not searched for in PATH.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon count as an empty entry, which means the current directory:
    // "/bin:" tries "/bin", then start is 5, equal to the size, and "." is tried.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // Directories can carry the execute bit too, hence the test for a regular file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe pipeKind, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (argv.empty()) return fail("no program to run");
    // Starting over a running child would lose its pid, and nothing could wait for it any more.
    if (pid > 0) return fail("a child process is already running");
    // A fresh file for each start keeps the messages of an earlier run out of ErrorText.
    if (errFile) std::fclose(errFile);
    errFile = std::tmpfile();
    if (!errFile) return fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
    // Everything of ours is close-on-exec, so a second child (a decoder beside an encoder) cannot
    // hold the first one's pipe open; the spawn's dup2 clears the flag on the copies the child keeps.
    fcntl(fileno(errFile), F_SETFD, FD_CLOEXEC);
    int dataPipe[2] = {-1, -1};
    if (pipeKind != Pipe::None && pipe2(dataPipe, O_CLOEXEC) != 0)
        return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
#ifdef F_SETPIPE_SZ
    // Video frames are megabytes: a 1 MiB pipe moves one in a few transfers instead of dozens, each
    // a switch between the two processes. Where the system allows less, the default stays.
    if (pipeKind != Pipe::None) fcntl(dataPipe[0], F_SETPIPE_SZ, 1 << 20);
#endif

    posix_spawn_file_actions_t actions;
    // A standard stream without a pipe is tied to /dev/null, so the child neither reads our
    // terminal nor mixes its output into ours.
    posix_spawn_file_actions_init(&actions);
    if (pipeKind == Pipe::ToChild)
        posix_spawn_file_actions_adddup2(&actions, dataPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pipeKind == Pipe::FromChild)
        posix_spawn_file_actions_adddup2(&actions, dataPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(errFile), 2);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // We ignore SIGPIPE and catch the stop signals; the child starts with the defaults, in a
    // process group of its own.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 means a new group named after the child's pid. Ctrl+C at the terminal therefore does
    // not reach the child; stopping it takes Signal or Kill.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An extra entry replaces the inherited one of the same name: with A=1 inherited and A=2
    // extra, the child sees just A=2.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) envText.push_back(entry);
    }
    for (const std::string& extra : extraEnvironment) envText.push_back(extra);
    std::vector<char*> envp;
    // Pointers are taken once envText is complete, since a growing vector would move its strings.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t child = -1;
    const int spawnError = posix_spawnp(&child, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copy of the child's end must go: while we held the write end, ReadUpTo would not see the
    // end of the output, and while we held the read end, writes to a dead child would not fail
    // with EPIPE.
    if (pipeKind == Pipe::ToChild) {
        close(dataPipe[0]);
        pipeFd = dataPipe[1];
    } else if (pipeKind == Pipe::FromChild) {
        close(dataPipe[1]);
        pipeFd = dataPipe[0];
    }
    if (spawnError != 0) {
        ClosePipe();
        if (spawnError == ENOENT) return fail(argv[0] + " not found");
        return fail("cannot run " + argv[0] + ": " + std::strerror(spawnError));
    }
    pid = child;
    return true;
}

bool ChildProcess::WriteAll(const void* data, size_t size) {
    // A child that quits early must turn our writes into errors, not kill us with SIGPIPE. The
    // signal is held back in this thread only and taken back after the failed write, so that the
    // disposition stays what the tool chose (a SIGPIPE sent from outside still ends it cleanly).
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const auto* bytes = static_cast<const char*>(data);
    bool broken = false;
    // A pipe may accept part of the data, so the loop goes on from where the last write stopped.
    while (size > 0 && pipeFd >= 0) {
        const ssize_t n = write(pipeFd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    if (broken) {
        // The zero timeout takes a pending SIGPIPE without waiting for one; left pending, it would
        // strike when the mask is restored.
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return size == 0;
}

// Pipes deliver data in pieces, so this reads on until the buffer is full. A count below size
// means end of data, an error or no open pipe.
size_t ChildProcess::ReadUpTo(void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size && pipeFd >= 0) {
        const ssize_t n = read(pipeFd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void ChildProcess::ClosePipe() {
    if (pipeFd >= 0) close(pipeFd);
    pipeFd = -1;
}

int ChildProcess::Wait() {
    // Closing first gives a child that reads stdin its end of input; otherwise both sides could
    // wait forever. Output still unread is lost, so read it before calling this.
    ClosePipe();
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            pid = -1;
            return -1;
        }
    }
    pid = -1;
    // A child ended by a signal gives -1, the same as no child at all; a normal exit with 3 gives
    // 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    if (pid > 0) kill(pid, SIGKILL);
    Wait();
}

// The pid test matters because kill() treats 0 and -1 as whole sets of processes. A child that has
// exited but was not waited for still counts as signalled.
bool ChildProcess::Signal(int signalNumber) {
    return pid > 0 && kill(pid, signalNumber) == 0;
}

#else

bool ChildProcess::Available(const std::string&) {
    return false;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe, std::string* error) {
    if (error) *error = "running " + (argv.empty() ? std::string("programs") : argv[0]) + " is not supported on this platform";
    return false;
}

bool ChildProcess::WriteAll(const void*, size_t) {
    return false;
}

// Zero looks like the end of the data, so read loops stop at once.
size_t ChildProcess::ReadUpTo(void*, size_t) {
    return 0;
}

void ChildProcess::ClosePipe() {}

int ChildProcess::Wait() {
    return -1;
}

void ChildProcess::Kill() {}

bool ChildProcess::Signal(int) {
    return false;
}

#endif

std::string ChildProcess::ErrorText() const {
    if (!errFile) return "";
    // The child's stderr shares this file's position, so rewinding while it still runs would
    // change where it writes next.
    std::fflush(errFile);
    std::rewind(errFile);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), errFile)) > 0) text.append(buf, n);
    return TrimText(text);
}

std::string ChildProcess::ErrorTail(int lines) const {
    const std::string text = ErrorText();
    std::vector<std::string> kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = TrimText(text.substr(start, end - start));
        // Blank lines do not count: the last 2 lines of "a\n\nb\nc" are "b\nc".
        if (!line.empty()) kept.push_back(line);
        start = end + 1;
    }
    std::string out;
    // Comparing before subtracting keeps the unsigned result from wrapping when there are fewer
    // lines than asked for.
    const size_t first = kept.size() > static_cast<size_t>(lines) ? kept.size() - lines : 0;
    for (size_t i = first; i < kept.size(); ++i) out += (out.empty() ? "" : "\n") + kept[i];
    return out;
}

// Start failures return -1 with the reason in error; a child killed by a signal also returns -1,
// but leaves error alone.
int ChildProcess::Run(const std::vector<std::string>& argv, std::string* out, std::string* errorText,
                      std::string* error) {
    ChildProcess child;
    if (!child.Start(argv, Pipe::FromChild, error)) return -1;
    std::string collected;
    char buf[8192];
    size_t n;
    while ((n = child.ReadUpTo(buf, sizeof(buf))) > 0) collected.append(buf, n);
    // The output has been read to its end by now, as Wait closes the pipe.
    const int code = child.Wait();
    if (out) *out = collected;
    if (errorText) *errorText = child.ErrorText();
    return code;
}
