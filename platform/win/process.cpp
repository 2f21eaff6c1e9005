/*
 * Runs child programs through posix_spawn and waitpid, one at a time for each ChildProcess. Start
 * checks the ProcessSpec, turns it into descriptor actions, signal settings and argument and
 * environment arrays, then spawns; Wait or Kill reaps the child afterwards. m_pid ties them
 * together: it is positive from a successful Start until the child is reaped or found to be gone,
 * and -1 otherwise. A failed Start or Wait leaves its reason in m_error, which RunHidden hands to
 * its caller.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace win {
namespace {

// "NAME=value" entries of the parent's environment with the extras applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        // An entry without '=' counts as a name in full, because substr then takes the whole text.
        // With PATH=/bin in the parent and PATH=/x among the extras, the child gets just PATH=/x.
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& kv : extra) replaced = replaced || kv.first == name;
        if (!replaced) out.push_back(std::move(entry));
    }
    for (const auto& kv : extra) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// The pointers reach into the strings of texts, so texts must outlive the result and stay
// unchanged while it is used. The closing null marks the end of argv and envp for the spawn call.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(&t[0]);
    out.push_back(nullptr);
    return out;
}

// A normal exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return kSignalExitBase + static_cast<DWORD>(WTERMSIG(status));
    return kSignalExitBase;
}

// Frees the action list on every return path of Start.
struct FileActions {
    posix_spawn_file_actions_t a;
    FileActions() { posix_spawn_file_actions_init(&a); }
    ~FileActions() { posix_spawn_file_actions_destroy(&a); }
};

struct SpawnAttr {
    posix_spawnattr_t a;
    SpawnAttr() { posix_spawnattr_init(&a); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid), m_error(std::move(other.m_error)) {
    // Ownership goes with the pid; left in both objects, each destructor would kill and wait for
    // the same number.
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Reaps the child owned so far, since overwriting m_pid would lose the only record of it.
        Kill();
        m_pid = other.m_pid;
        m_error = std::move(other.m_error);
        other.m_pid = -1;
    }
    return *this;
}

bool ChildProcess::Start(const ProcessSpec& spec) {
    m_error.clear();
    if (m_pid > 0) {
        m_error = "a child is still running";
        return false;
    }
    if (spec.argv.empty() || spec.argv[0].empty()) {
        m_error = "no program given";
        return false;
    }
    // Arguments travel as C strings, so a NUL would cut one short in the child.
    for (const auto& a : spec.argv) {
        if (a.find('\0') != std::string::npos) {
            m_error = "an argument holds a NUL byte";
            return false;
        }
    }
    for (const auto& kv : spec.env) {
        // Name "A=B" with value "C" would reach the child as A with the value "B=C", hence no '='
        // in names.
        if (kv.first.empty() || kv.first.find('=') != std::string::npos ||
            kv.first.find('\0') != std::string::npos || kv.second.find('\0') != std::string::npos) {
            m_error = "bad environment variable name: " + kv.first;
            return false;
        }
    }

    FileActions fa;
    int rc = 0;
    // The working folder first, so relative output paths are taken there.
    if (!spec.workDir.empty()) rc = posix_spawn_file_actions_addchdir_np(&fa.a, spec.workDir.c_str());
    // The child carries out the actions in the order they are added. Each step is skipped once rc
    // holds an error, so the first failure is the one reported.
    if (rc == 0)
        rc = spec.stdinFd >= 0 ? posix_spawn_file_actions_adddup2(&fa.a, spec.stdinFd, 0)
                               : posix_spawn_file_actions_addopen(&fa.a, 0, "/dev/null", O_RDONLY, 0);
    const int outFlags = O_WRONLY | O_CREAT | (spec.appendOutput ? O_APPEND : O_TRUNC);
    // Emptied when a descriptor is given, so a stderrPath equal to the unused stdoutPath is opened
    // as a file and not joined to that descriptor.
    const std::string out = spec.stdoutFd >= 0 ? std::string() : spec.stdoutPath;
    const std::string& err = spec.stderrPath;
    if (rc == 0)
        rc = spec.stdoutFd >= 0 ? posix_spawn_file_actions_adddup2(&fa.a, spec.stdoutFd, 1)
                                : posix_spawn_file_actions_addopen(&fa.a, 1, out.empty() ? "/dev/null" : out.c_str(),
                                                                   out.empty() ? O_WRONLY : outFlags, 0600);
    if (rc == 0) {
        if (!err.empty() && err == out)
            rc = posix_spawn_file_actions_adddup2(&fa.a, 1, 2);
        else
            rc = posix_spawn_file_actions_addopen(&fa.a, 2, err.empty() ? "/dev/null" : err.c_str(),
                                                  err.empty() ? O_WRONLY : outFlags, 0600);
    }
    // Nothing else of ours reaches the child: no registry lock, no exclusively opened file.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.a, 3);
    // These calls return the error number and do not set errno, hence strerror(rc).
    if (rc != 0) {
        m_error = std::string("cannot prepare the child: ") + std::strerror(rc);
        return false;
    }

    SpawnAttr attr;
    // Default signal handling and an empty mask in the child, whatever the parent set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &all);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> envTexts = ChildEnvironment(spec.env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(envTexts);
    pid_t pid = -1;
    rc = posix_spawnp(&pid, argp[0], &fa.a, &attr.a, argp.data(), envp.data());
    if (rc != 0) {
        m_error = spec.argv[0] + ": " + std::strerror(rc);
        return false;
    }
    m_pid = pid;
    return true;
}

bool ChildProcess::Wait(DWORD& exitCode) {
    if (m_pid <= 0) {
        m_error = "no child to wait for";
        return false;
    }
    int status = 0;
    pid_t r;
    while ((r = waitpid(m_pid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (r == -1) {
        m_error = std::string("wait failed: ") + std::strerror(errno);
        m_pid = -1;  // not our child any more (reaped elsewhere); nothing left to own
        return false;
    }
    // Once reaped, the number may be given to another process, so it is dropped before anything
    // else can signal it.
    m_pid = -1;
    exitCode = ExitCodeOf(status);
    return true;
}

void ChildProcess::Kill() {
    // The guard matters beyond saving work: kill with -1 would signal every process we may signal,
    // and with 0 our own process group.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
    }
    m_pid = -1;
}

bool RunHidden(const ProcessSpec& spec, DWORD& exitCode, std::string* error) {
    ChildProcess child;
    // A failed Start skips Wait, which would otherwise replace the reason with "no child to wait
    // for".
    bool ok = child.Start(spec) && child.Wait(exitCode);
    if (!ok && error) *error = child.ErrorText();
    return ok;
}

}  // namespace win
