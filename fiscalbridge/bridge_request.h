// One request of FiscalBridge's caller: "~"-separated fields ending in an MD5 signature.
#pragma once
#include <cstddef>
#include <string>

// The largest body a caller may send.
constexpr std::size_t kMaxRequestBody = 512000;
// Text fields are held as in buffers of this many bytes (one for the terminator).
constexpr std::size_t kFieldBuffer = 512;

struct BridgeRequest {
    long command = 1;              // 1 = handshake only
    std::string serialNumber;
    std::string uniqueSaleNumber;
    double totalAmount = 0.0;      // negative = refund
    int logFlag = 1;
    std::string printerIp;         // non-empty: the printer is reached over TCP
    std::string printerPort;
    std::string lanPassword;       // with its "\n" appended when given
    unsigned char stornoReason = 1;
    long origReceiptNumber = 0;
    std::string origReceiptDateTime;
    std::string origFmNumber;
    long operYear = 0, operMonth = 0, operDay = 0, operHour = 0, operMinute = 0, operSecond = 0;
    std::string itemName;
    std::string itemText;          // any length
    long paymentType = 0;
    long vatGroup = 1;
    std::string operatorName;      // the printer takes its first 20 characters
    std::string signature;         // field 25 as received

    std::string requestSignature;  // computed from the body; empty for short bodies
    std::string responseSignature; // set only when the signature matched
};

// Parses a body (text up to its first NUL byte) into a request with every field at its
// default first, so nothing carries over from an earlier request. The salts are raw texts.
BridgeRequest ParseBridgeRequest(const std::string& body, const std::string& requestSalt,
                                 const std::string& responseSalt);

// MD5 of the data as 32 lower-case hex digits.
std::string Md5Hex(const std::string& data);
