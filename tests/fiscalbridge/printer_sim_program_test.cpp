// The simulator as a separate program, as the real FiscalBridge process will meet it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_state.h"
#include "fiscalbridge/ofp_transport.h"
#include "tests/fiscalbridge/link_fixture.h"

namespace {

// Starts the program and returns its first output line; the child is killed by Stop.
class SimProgram {
public:
    // Runs the simulator with its standard output on a pipe. Reading the first line blocks until
    // the program has announced its address, so a test can connect as soon as the constructor
    // returns. If anything fails, Line() stays empty.
    explicit SimProgram(const std::string& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> words = {PRINTER_SIM_PATH, "--lifetime", "20"};
            // Arguments are split at white space, so a value containing a space cannot be passed.
            std::istringstream in(args);
            for (std::string w; in >> w;) words.push_back(w);
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv failed; _exit keeps the child from running the test process's
            // exit handlers.
            _exit(127);
        }
        // With the write end still open here, a child that died silently would never give end of
        // file and fgets would block.
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        char line[256] = {};
        if (f && std::fgets(line, sizeof line, f)) m_line = line;
        if (f) std::fclose(f);
        while (!m_line.empty() && m_line.back() == '\n') m_line.pop_back();
    }
    ~SimProgram() {
        // After a failed pipe or fork m_pid is -1, and kill(-1) would signal every process it may
        // reach.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Line() const { return m_line; }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

using PrinterSimProgram = linktest::LinkTest;

TEST_F(PrinterSimProgram, ServesOnAPseudoTerminalAndOnTcp) {
    SimProgram pty("--older --serial ZK777 --fm 50777");
    ASSERT_EQ(pty.Line().rfind("pty /", 0), 0u) << pty.Line();
    linktest::MapComPort(4, pty.Line().substr(4));
    EXPECT_EQ(FindBaudRate(4), 115200u);
    {
        COfpDriver drv(4, 115200, 3, linktest::kRetryDelayMs);
        char out[kOfpAnswerSize];
        uint8_t len = 0;
        ASSERT_EQ(drv.SendRawCommand("\x60", out, &len), 0);
        EXPECT_EQ(std::string(out, len), "ZK777;50777");
        EXPECT_EQ(drv.GetPingMode(), 0);
    }

    SimProgram tcp("--tcp --password pw1234");
    ASSERT_EQ(tcp.Line().rfind("tcp 127.0.0.1 ", 0), 0u) << tcp.Line();
    g_printerIp = "127.0.0.1";
    g_printerPort = tcp.Line().substr(14);
    g_lanPassword = "pw1234\n";
    COfpDriver drv(0, 115200, 3, linktest::kRetryDelayMs);
    EXPECT_EQ(g_nLastConnectError, 0);
}

}  // namespace
