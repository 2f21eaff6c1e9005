// The printer simulator as a program, so a real FiscalBridge process can be run against it.
//   printer_sim [--tcp] [--older] [--baud N] [--password TEXT] [--echo] [--mute]
//               [--serial TEXT] [--fm TEXT] [--lifetime SECONDS]
// Prints one line, "pty <device path>" or "tcp 127.0.0.1 <port>", then serves until its
// lifetime (default 300 s) runs out or it gets SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tests/support/printer_sim.h"
#include "tests/support/printer_sim_fiscal.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: printer_sim [--tcp] [--older] [--baud N] [--password TEXT] [--echo] "
                 "[--mute] [--serial TEXT] [--fm TEXT] [--lifetime SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::SimOptions options;
    options.lifetimeMs = 300000;
    bool tcp = false;
    std::string serial = "ZK0000001", fm = "50000001";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--tcp") {
            tcp = true;
        } else if (a == "--older") {
            options.dialect = testsupport::SimDialect::Older;
        } else if (a == "--echo") {
            options.echo = true;
        } else if (a == "--mute") {
            options.mute = true;
        } else if (a == "--baud" || a == "--password" || a == "--serial" || a == "--fm" ||
                   a == "--lifetime") {
            const char* v = value();
            if (!v) return Usage();
            if (a == "--baud") options.baud = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
            if (a == "--password") options.password = v;
            if (a == "--serial") serial = v;
            if (a == "--fm") fm = v;
            if (a == "--lifetime") options.lifetimeMs = std::atoi(v) * 1000;
        } else {
            return Usage();
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    auto sim = tcp ? testsupport::PrinterSim::StartTcp(options)
                   : testsupport::PrinterSim::StartPty(options);
    testsupport::InstallBasicCommands(*sim, serial, fm);
    // The receipt commands, so a whole FiscalBridge request can be served.
    testsupport::SimFiscalPrinter receipts(*sim);
    receipts.Change([&](testsupport::SimPrinterState& s) {
        s.serial = serial;
        s.fiscalMemory = fm;
    });
    if (tcp)
        std::printf("tcp 127.0.0.1 %u\n", sim->Port());
    else
        std::printf("pty %s\n", sim->DevicePath().c_str());
    std::fflush(stdout);

    for (int waited = 0; !g_stop && waited < options.lifetimeMs; waited += 50) usleep(50000);
    sim->Stop();
    return 0;
}
