/*
 * Gives a test its own folder under /tmp and runs a program inside it with its input and output
 * redirected. The constructor points the registry variable of the test process at that folder, and
 * Spawn hands the same folder to the child, so values a test writes beforehand are there for the
 * program to read. Both ways to run end in Spawn, which feeds stdin, gathers stdout and then reaps
 * the child. The request helpers stand apart and only build the bytes to feed in.
 */
#include "tests/support/printer_sim_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/hex.h"
#include "common/md5.h"
#include "platform/win/registry.h"
#include "platform/win/serial.h"

extern char** environ;

namespace testsupport {

namespace {

// A failed clean-up is ignored: it leaves files behind but does not fail the test. The single
// quotes suit the mkdtemp path, which holds none itself.
void RemoveTree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

}  // namespace

BridgeEnv::BridgeEnv() {
    char tmpl[] = "/tmp/fiscalbridge-test.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    m_dir = tmpl;
    m_registry = m_dir + "/registry";
    m_data = m_dir + "/data";
    ::mkdir(m_registry.c_str(), 0700);
    ::mkdir(m_data.c_str(), 0700);
    // The earlier value is copied before the setenv below replaces it. The flag tells an unset
    // variable from one set to an empty text, so the destructor can restore either case.
    if (const char* old = std::getenv("HALVOREN_REGISTRY_DIR")) {
        m_hadRegistryEnv = true;
        m_oldRegistryEnv = old;
    }
    ::setenv("HALVOREN_REGISTRY_DIR", m_registry.c_str(), 1);
    // With SIGPIPE ignored, writing to a child that has closed its stdin returns an error, which
    // ends the write loop in Spawn, instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
}

BridgeEnv::~BridgeEnv() {
    if (m_hadRegistryEnv)
        ::setenv("HALVOREN_REGISTRY_DIR", m_oldRegistryEnv.c_str(), 1);
    else
        ::unsetenv("HALVOREN_REGISTRY_DIR");
    RemoveTree(m_dir);
}

std::string BridgeEnv::ReadLog() const {
    std::ifstream in(LogPath(), std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BridgeEnv::MapComPort(unsigned port, const std::string& device) {
    win::RegWriteString(HKEY_LOCAL_MACHINE, win::kSerialPortsKey, ("COM" + std::to_string(port)).c_str(), device);
}

std::size_t BridgeEnv::LogLines() const {
    std::string log = ReadLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

BridgeRun BridgeEnv::Run(const std::string& exe, const std::string& input, int limitSeconds) const {
    return Spawn(exe, -1, &input, limitSeconds);
}

BridgeRun BridgeEnv::RunWithStdinFrom(const std::string& exe, const std::string& path) const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // Spawn works on a duplicate and closes that one, so fd remains ours to close.
    BridgeRun run = Spawn(exe, fd, nullptr);
    ::close(fd);
    return run;
}

BridgeRun BridgeEnv::Spawn(const std::string& exe, int stdinFd, const std::string* input, int limitSeconds) const {
    int in[2] = {-1, -1}, out[2];
    if (!input) {
        in[0] = ::fcntl(stdinFd, F_DUPFD_CLOEXEC, 0);
    } else if (pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    // The child gets our environment without the two folder variables, which are then added once
    // with this object's paths; with duplicates, the inherited value could win the lookup.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("HALVOREN_REGISTRY_DIR=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("HALVOREN_REGISTRY_DIR=" + m_registry);
    env.push_back("XDG_DATA_HOME=" + m_data);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, since a later push_back could move the
    // strings.
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies at 0 and 1 survive the exec while the close-on-exec originals do not. The
    // child thus holds no write end of its own stdin and can see end of file there.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    // The child's ends are closed next in this process too: while our copy of out[1] stayed open,
    // the read loop would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        if (in[1] >= 0) ::close(in[1]);
        ::close(out[0]);
        throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
    }

    // The bridge reads its whole request before it answers, so writing first cannot block.
    const char* p = input ? input->data() : nullptr;
    std::size_t left = input ? input->size() : 0;
    while (left > 0) {
        ssize_t n = ::write(in[1], p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the bridge stopped reading
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (in[1] >= 0) ::close(in[1]);

    BridgeRun run;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        if (limitSeconds > 0) {
            // Worked out anew on each round against a fixed deadline, so a child that keeps
            // printing cannot stretch its limit.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{out[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) == 0) {
                ::kill(pid, SIGKILL);
                run.killed = true;
                break;
            }
        }
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, the SIGKILL above included, skips this and keeps the default of
    // -100.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string FramedRequest(const std::string& body) {
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string prefix(4, '\0');
    // Lowest byte first: a body of 300 bytes (0x12C) gets the prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return prefix + body;
}

std::string Md5HexOf(const std::string& data) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), data.size());
    MD5Final(&context);
    return HexString(context.digest, sizeof context.digest, true);
}

std::string SignedBody(const std::vector<std::string>& fields, const std::string& salt) {
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) body += "~";
        body += fields[i];
    }
    // The salt goes into the hash but not into the text: fields "a" and "b" with salt "s" give
    // "a~b~" and the MD5 of "a~bs".
    return body + "~" + Md5HexOf(body + salt);
}

}  // namespace testsupport
