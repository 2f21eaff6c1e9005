/*
 * Gives each printer test a private world and a connected driver. SetUp moves into a new temporary
 * folder, points the registry there, stores short time-outs and resets the driver's process-wide
 * settings; TearDown leaves the folder and deletes it. The connect helpers write the port mapping
 * or network settings before they construct the driver, because construction is what connects.
 * Tests read the outcome from g_nLastConnectError.
 */
#include "tests/fiscalbridge/link_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>

#include <filesystem>

#include "fiscalbridge/ofp_settings.h"
#include "fiscalbridge/ofp_state.h"
#include "platform/win/registry.h"
#include "platform/win/serial.h"

namespace linktest {

void SetOfpSetting(const char* name, uint32_t value) {
    // ASSERT leaves only this helper; the calling test carries on with the failure recorded.
    ASSERT_EQ(win::RegWriteDword(HKEY_LOCAL_MACHINE, kOfpLibKey, name, value), ERROR_SUCCESS);
}

void MapComPort(unsigned port, const std::string& devicePath) {
    std::string name = "COM" + std::to_string(port);
    ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, win::kSerialPortsKey, name.c_str(), devicePath),
              ERROR_SUCCESS);
}

std::string ReadLog() {
    std::ifstream in("tavik_log.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void LinkTest::SetUp() {
    char tmpl[] = "/tmp/ofplink.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // Must come before the settings are written, since they go to the registry in this folder, and
    // LoadSettings must follow them.
    setenv("HALVOREN_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
    SetOfpSetting("ReadTimeout", kReadTimeoutMs);
    SetOfpSetting("PingTimeout", kPingTimeoutMs);
    COfpDriver::LoadSettings();
    g_printerIp.clear();
    g_printerPort.clear();
    g_lanPassword.clear();
    g_logFlag = 0;
    g_nLastConnectError = 265;
}

void LinkTest::TearDown() {
    g_printerIp.clear();
    g_logFlag = 0;
    // Leaves the folder before deleting it. Both paths may be empty if SetUp stopped early.
    if (!m_oldCwd.empty()) (void)!chdir(m_oldCwd.c_str());
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

std::unique_ptr<COfpDriver> LinkTest::ConnectSerial(testsupport::PrinterSim& sim, unsigned port,
                                                    uint32_t baud) {
    MapComPort(port, sim.DevicePath());
    g_nLastConnectError = 265;
    return std::make_unique<COfpDriver>(static_cast<uint16_t>(port), baud, 3, kRetryDelayMs);
}

std::unique_ptr<COfpDriver> LinkTest::ConnectTcp(testsupport::PrinterSim& sim,
                                                 const std::string& password) {
    g_printerIp = "127.0.0.1";
    g_printerPort = std::to_string(sim.Port());
    // The password is stored with a closing newline; without one the setting stays empty.
    g_lanPassword = password.empty() ? "" : password + "\n";
    g_nLastConnectError = 265;
    return std::make_unique<COfpDriver>(0, 115200, 3, kRetryDelayMs);
}

void SimulatedPrinterTest::SetUp() {
    LinkTest::SetUp();
    testsupport::SimOptions options;
    options.lifetimeMs = 60000;
    m_sim = testsupport::PrinterSim::StartPty(options);
    BeforeConnect();
    m_driver = ConnectSerial(*m_sim);
    ASSERT_EQ(g_nLastConnectError, 0);
}

void SimulatedPrinterTest::TearDown() {
    m_driver.reset();
    m_sim.reset();
    LinkTest::TearDown();
}

std::string SimulatedPrinterTest::LastData(int cmd) {
    std::vector<testsupport::SimFrame> frames = m_sim->Frames();
    // Returns a marker that matches no expected data, since back() on an empty list is undefined.
    if (frames.empty()) return "<no frame>";
    EXPECT_EQ(frames.back().cmd, cmd);
    return frames.back().data;
}

void SimulatedPrinterTest::Answer(uint8_t cmd, const std::string& data) {
    // The data is captured by value because the handler outlives this call.
    m_sim->SetHandler(cmd, [data](const testsupport::SimFrame&) { return testsupport::SimReply::Data(data); });
}

void SimulatedPrinterTest::AcceptAll(std::initializer_list<uint8_t> cmds) {
    for (uint8_t c : cmds)
        m_sim->SetHandler(c, [](const testsupport::SimFrame&) { return testsupport::SimReply::Ok(); });
}

}  // namespace linktest
