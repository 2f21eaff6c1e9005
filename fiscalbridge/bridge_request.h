// One request of FiscalBridge's caller: "~"-separated fields ending in an MD5 signature.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The largest body a caller may send.
constexpr std::size_t kMaxRequestBody = 512000;
// Text fields are held as in buffers of this many bytes (one for the terminator).
constexpr std::size_t kFieldBuffer = 512;

// The largest receipt total taken: the largest price of one sale line.
constexpr double kMaxTotalAmount = 99999999.0;
// Payment types the printer knows (one digit).
constexpr long kMaxPaymentType = 9;

// One line of a line list: quantity TAB unit price TAB name LF.
struct SaleLine {
    double quantity = 0;
    double price = 0;  // 0 when the line had no second TAB
    // The same from their texts, exactly: thousandths and cents (see DecimalUnits).
    long long quantityMilli = 0;
    long long priceCents = 0;
    std::string name;
    // Decimal places the texts gave, trailing zeros not counted: the printer's fields carry
    // 3 for a quantity and 2 for a price.
    int quantityDecimals = 0;
    int priceDecimals = 0;
};

struct BridgeRequest {
    long command = 1;              // 1 = handshake only
    std::string serialNumber;
    std::string uniqueSaleNumber;
    double totalAmount = 0.0;      // negative = refund
    long long totalCents = 0;      // |totalAmount| in cents, exactly from its text
    int totalDecimals = 0;         // decimal places of its text, trailing zeros not counted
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
    bool lineList = false;         // itemText is a line list ("^_!" and more)
    std::vector<SaleLine> saleLines;  // its lines ending in LF, in order
    long paymentType = 0;
    long vatGroup = 1;
    std::string operatorName;      // the printer takes its first 20 characters
    std::string signature;         // field 25 as received

    std::string requestSignature;  // computed from the body; empty for short bodies
    std::string responseSignature; // set only when the signature matched

    // The first field whose number is not plain decimal text or out of its range (20 for a
    // quantity or price of the line list), or -1. Such a request must not reach the printer.
    // A request that prints is also held to what the printer takes as it stands: clock
    // fields within the clock's range, and every amount of its receipt carried by the
    // printer's fields to the cent (see CheckReceiptAmounts).
    int badField = -1;
};

// Parses a body (text up to its first NUL byte) into a request with every field at its
// default first, so nothing carries over from an earlier request. The salts are raw texts.
BridgeRequest ParseBridgeRequest(const std::string& body, const std::string& requestSalt,
                                 const std::string& responseSalt);

// Plain decimal text only: an optional sign, digits, and an optional point with more
// digits; no blanks, exponent, hex form, "nan" or "inf". False for anything else and for a
// value that does not fit. decimals, when given, receives the number of decimal places
// without trailing zeros ("12.50" has 1).
bool ParsePlainDecimal(const std::string& text, double* value, int* decimals = nullptr);
// Plain decimal text (see ParsePlainDecimal) as a whole number of 10^-scale units, exactly:
// digits beyond the scale are dropped (such texts are refused elsewhere) and magnitudes
// beyond kMaxDecimalUnits are held there.
constexpr long long kMaxDecimalUnits = 1000000000000000LL;
long long DecimalUnits(const std::string& text, int scale);
// The same without a point.
bool ParsePlainInteger(const std::string& text, long* value);

// The lines of a line list (the item text after "^_!"), in one pass over the text. A line
// without its LF is dropped; a quantity or price that is not plain decimal text makes the
// whole list bad (false).
bool ParseLineList(const std::string& itemText, std::vector<SaleLine>* lines);

// The first clock field (13-18) outside what the printer's clock takes, or -1: year 0-99 or
// 2000-2099 (the year 2000 itself is sent as it is and refused by the clock stage), month
// 1-12, day 1-31, hour 0-23, minute and second 0-59.
int CheckClockFields(const BridgeRequest& request);

// MD5 of the data as 32 lower-case hex digits.
std::string Md5Hex(const std::string& data);
