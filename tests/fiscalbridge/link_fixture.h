// Shared set-up of the printer link tests: a temporary folder holding the registry hives and
// the log, short time-outs, and helpers to point COM ports at simulators.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "fiscalbridge/ofp_driver.h"
#include "fiscalbridge/ofp_transport.h"
#include "tests/support/printer_sim.h"

namespace linktest {

// Short enough to keep the suite fast, long enough for a loaded machine.
constexpr uint32_t kReadTimeoutMs = 400;
constexpr uint32_t kPingTimeoutMs = 60;
constexpr uint32_t kRetryDelayMs = 5;

void SetOfpSetting(const char* name, uint32_t value);
void MapComPort(unsigned port, const std::string& devicePath);
std::string ReadLog();

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A connecting driver on COM<port> mapped to the simulator's terminal.
    std::unique_ptr<COfpDriver> ConnectSerial(testsupport::PrinterSim& sim, unsigned port = 3,
                                              uint32_t baud = 115200);
    // A connecting driver to the simulator's TCP port, with an optional LAN password.
    std::unique_ptr<COfpDriver> ConnectTcp(testsupport::PrinterSim& sim,
                                           const std::string& password = "");

    std::string m_dir;
    std::string m_oldCwd;
};

// A driver connected over a pseudo-terminal to a simulator, for the command tests.
class SimulatedPrinterTest : public LinkTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs after the simulator starts and before the driver connects.
    virtual void BeforeConnect() {}

    // Data of the last frame, after checking its command byte.
    std::string LastData(int cmd);
    void Answer(uint8_t cmd, const std::string& data);
    void AcceptAll(std::initializer_list<uint8_t> cmds);

    std::unique_ptr<testsupport::PrinterSim> m_sim;
    std::unique_ptr<COfpDriver> m_driver;
};

}  // namespace linktest
