// Stands in for CreateProcessA hidden + WaitForSingleObject + GetExitCodeProcess: posix_spawn with
// an argument vector (never a shell line), stdin from /dev/null, output to files, extra
// environment for the child only, and an owner that never leaks the child.
#pragma once
#include "platform/win/wintypes.h"

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace win {

struct ProcessSpec {
    // argv[0] is the program: a path, or a bare name looked up on PATH. Each element arrives
    // in the child as one argument, whatever spaces or quotes it holds.
    std::vector<std::string> argv;
    // Extra variables for the child only (added, or replacing the parent's value of that name).
    std::vector<std::pair<std::string, std::string>> env;
    // The child's working folder; "" = the parent's. Relative output paths resolve in it.
    std::string workDir;
    // Output files, created 0600 and truncated (or appended to); "" = /dev/null, so a child never
    // writes into the parent's own stdout (FiscalBridge's answer channel). The same path for
    // both shares one open file, so the two streams interleave instead of overwriting.
    std::string stdoutPath;
    std::string stderrPath;
    bool appendOutput = false;
    // A descriptor the child gets as its standard input or output instead (a pipe end, or a file
    // opened by the caller), so that two children form a pipeline with nothing on disk between
    // them. The caller keeps and closes its own copy.
    int stdinFd = -1;
    int stdoutFd = -1;
};

// The exit code of a child killed by a signal: 128 + signal number, never 0.
constexpr DWORD kSignalExitBase = 128;

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running here was abandoned by an error path (its result would be thrown
    // away): it is killed (SIGKILL) and reaped, rather than waited for, because a hung tool
    // would otherwise block the program forever during unwinding.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // false when the child cannot be started (no such program, output file not creatable, ...);
    // the reason is in ErrorText(). Not allowed while a child is running.
    bool Start(const ProcessSpec& spec);

    // Waits without a time limit. true with the exit code (128 + signal when killed);
    // false when the wait itself fails (no child).
    bool Wait(DWORD& exitCode);

    // Kills the running child (SIGKILL) and reaps it.
    void Kill();

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& ErrorText() const { return m_error; }

private:
    pid_t m_pid = -1;
    std::string m_error;
};

// Start and wait in one call: true with the exit code, false (reason in *error) when the
// child could not be started or waited for.
bool RunHidden(const ProcessSpec& spec, DWORD& exitCode, std::string* error = nullptr);

}  // namespace win
