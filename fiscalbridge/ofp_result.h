// Result codes of the printer driver: 0 success, 1-255 the printer's status byte (state
// nibble, command-result nibble), and these driver and link codes.
#pragma once

namespace OfpError {
constexpr int kOk = 0;
constexpr int kBadInput = 257;
constexpr int kTimeout = 258;
constexpr int kNak = 259;
constexpr int kChecksum = 260;
constexpr int kBadResponse = 261;
constexpr int kBadData = 262;
constexpr int kBusy = 263;
constexpr int kBadLogo = 264;
constexpr int kNotFound = 265;
constexpr int kNotReady = 266;
constexpr int kSequence = 267;
constexpr int kFileIo = 268;
constexpr int kWaitTimeout = 269;
constexpr int kUnknownDevice = 270;
constexpr int kLanBusy = 271;
constexpr int kLanPassword = 272;
constexpr int kLanNoAnswer = 273;
}  // namespace OfpError
