// Runs the real fiscalbridge program for tests: a temporary registry and data folder, the
// request framing, signing, and the process with its stdin, stdout and exit code.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

struct BridgeRun {
    int exitCode = -100;  // as the process returned it (-1 shows as 255); -100 on a crash
    std::string out;      // everything written on stdout
    bool killed = false;  // still running at the run's limit, so it was killed
};

// A temporary folder holding the registry hives and the application-data folder; while it
// lives, HALVOREN_REGISTRY_DIR of this process points at it, so tests can set values.
class BridgeEnv {
public:
    BridgeEnv();
    ~BridgeEnv();
    BridgeEnv(const BridgeEnv&) = delete;
    BridgeEnv& operator=(const BridgeEnv&) = delete;

    const std::string& RegistryDir() const { return m_registry; }
    const std::string& DataDir() const { return m_data; }
    std::string LogPath() const { return m_data + "/TavikPro/tavik_log.txt"; }
    std::string ReadLog() const;  // "" when there is no log file
    std::size_t LogLines() const;  // lines of the log file

    // Maps COMn to a device path the way the serial stand-in looks ports up.
    void MapComPort(unsigned port, const std::string& device);

    // Starts exe with input on stdin (then closed) and collects stdout and the exit code.
    // With limitSeconds above 0, a process still running after that long is killed.
    BridgeRun Run(const std::string& exe, const std::string& input, int limitSeconds = 0) const;
    // The same with stdin opened from a path (a folder makes every read fail).
    BridgeRun RunWithStdinFrom(const std::string& exe, const std::string& path) const;

private:
    BridgeRun Spawn(const std::string& exe, int stdinFd, const std::string* input, int limitSeconds = 0) const;
    std::string m_dir, m_registry, m_data;
    std::string m_oldRegistryEnv;
    bool m_hadRegistryEnv = false;
};

// The four-byte little-endian length and the body.
std::string FramedRequest(const std::string& body);

// The 25 request fields joined with "~" and signed with the salt as the caller does it.
std::string SignedBody(const std::vector<std::string>& fields, const std::string& salt);
std::string Md5HexOf(const std::string& data);

}  // namespace testsupport
