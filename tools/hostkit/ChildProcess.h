#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A program run without a shell (posix_spawnp with an argument vector), so file names with
// spaces, quotes or semicolons reach it unchanged. One of its standard streams can be a pipe to
// or from us; its standard error goes to a temporary file that is read after it ends, so a chatty
// child can never block on a full pipe. The child runs in its own process group: a Ctrl-C or a
// hang-up reaches only us, and we decide how the child ends. Not available on Windows: Start()
// then fails with a message.
class ChildProcess {
public:
    enum class Pipe { None, ToChild, FromChild };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // "NAME=VALUE" entries added to (or replacing those in) the inherited environment; set before Start().
    void SetEnvironment(std::vector<std::string> entries) { extraEnvironment = std::move(entries); }
    // argv[0] is looked up on PATH. Fails with "PROGRAM not found" when it cannot be executed.
    bool Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error);
    // Writes everything to the child's standard input; false when the child has gone away.
    bool WriteAll(const void* data, size_t size);
    // Reads up to size bytes from the child's standard output; returns the count (less only at the end).
    size_t ReadUpTo(void* data, size_t size);
    // Ends our side of the pipe, so the child sees the end of its input.
    void ClosePipe();
    // Waits for the child; returns its exit code, or -1 when it was killed by a signal.
    int Wait();
    // Stops a running child (SIGKILL) and waits for it.
    void Kill();
    // Sends a signal to a running child; false when there is none.
    bool Signal(int signalNumber);
    bool Running() const { return pid > 0; }
    int Pid() const { return pid; }
    // The child's standard error so far, trimmed; call after Wait().
    std::string ErrorText() const;
    // The last non-empty lines of ErrorText(), for messages.
    std::string ErrorTail(int lines = 6) const;

    // Runs argv to the end and collects its standard output.
    static int Run(const std::vector<std::string>& argv, std::string* out, std::string* errorText, std::string* error);
    // Whether a program of that name can be found on PATH (or is an executable path).
    static bool Available(const std::string& program);

private:
    int pid = -1;
    int pipeFd = -1;
    std::FILE* errFile = nullptr;
    std::vector<std::string> extraEnvironment;
};
