// Fixture for runs of the real fiscalbridge program against the simulated fiscal printer,
// once over a pseudo-terminal (COM3) and once over TCP.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/printer_sim.h"
#include "tests/support/printer_sim_bridge.h"
#include "tests/support/printer_sim_fiscal.h"

namespace testsupport {

enum class BridgeLink { Pty, Tcp };

inline std::string LinkName(const ::testing::TestParamInfo<BridgeLink>& info) {
    return info.param == BridgeLink::Pty ? "Pty" : "Tcp";
}

// The 25 fields of a request, preset to a cash sale of 12.50 at 2025-03-04 10:11:12.
struct BridgeRequestFields {
    std::vector<std::string> f{"2", "0", "0", "12.50", "1", "0", "0", "0", "1", "0", "0", "0", "0",
                               "2025", "3", "4", "10", "11", "12", "0", "0", "0", "1", "0", "0"};
    std::string& operator[](std::size_t i) { return f[i]; }
};

// The fixture for any parameter that names a link (Link()).
template <typename Param>
class BridgeFixture : public ::testing::TestWithParam<Param> {
protected:
    virtual BridgeLink Link() const = 0;

    void SetUp() override {
        SimOptions options;
        options.lifetimeMs = 120000;
        Start(options);
    }

    void Start(const SimOptions& options) {
        m_printer.reset();
        m_sim.reset();
        m_sim = Link() == BridgeLink::Tcp ? PrinterSim::StartTcp(options) : PrinterSim::StartPty(options);
        m_printer = std::make_unique<SimFiscalPrinter>(*m_sim);
        if (Link() == BridgeLink::Pty) m_env.MapComPort(3, m_sim->DevicePath());
    }

    // A printer whose terminal hung up comes back on a new one, and COM3 follows it.
    void BringPtyBack() {
        if (Link() != BridgeLink::Pty || m_sim->PtyOpen()) return;
        m_sim->ReopenPty();
        m_env.MapComPort(3, m_sim->DevicePath());
    }

    BridgeRequestFields NewRequest() const {
        BridgeRequestFields r;
        if (Link() == BridgeLink::Tcp) {
            r[5] = "127.0.0.1";
            r[6] = std::to_string(m_sim->Port());
        }
        return r;
    }

    // limitSeconds above 0: a run still going after that long is killed (run.killed).
    BridgeRun Run(const std::string& input, int limitSeconds = 0) const {
        return m_env.Run(FISCALBRIDGE_EXE, input, limitSeconds);
    }
    BridgeRun RunOne(const BridgeRequestFields& r, const std::string& salt, int limitSeconds = 0) const {
        return Run(FramedRequest(SignedBody(r.f, salt)), limitSeconds);
    }

    // Command bytes of the frames the printer received, in order.
    std::vector<int> Commands() const {
        std::vector<int> cmds;
        for (const SimFrame& f : m_sim->Frames()) cmds.push_back(f.cmd);
        return cmds;
    }

    BridgeEnv m_env;
    std::unique_ptr<PrinterSim> m_sim;
    std::unique_ptr<SimFiscalPrinter> m_printer;
};

class BridgeTest : public BridgeFixture<BridgeLink> {
protected:
    BridgeLink Link() const override { return GetParam(); }
};

}  // namespace testsupport
