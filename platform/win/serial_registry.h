// The COM port table kept in the local-machine registry (key win::kSerialPortsKey).
#pragma once
#include <map>
#include <string>

namespace win {

// Every "COMn" string value of the key (n 1-255) with its device path; empty when none.
std::map<unsigned, std::string> ConfiguredComPorts();

}  // namespace win
