#include "fiscalbridge/bridge_request.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/hex.h"
#include "common/md5.h"

std::string Md5Hex(const std::string& data) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data(), data.size());
    MD5Final(&context);
    return HexString(context.digest, sizeof context.digest, true);
}

namespace {

// A text field kept only when longer than one character, cut to what its buffer holds.
void TakeText(std::string& field, const std::string& value, std::size_t capacity = kFieldBuffer - 1) {
    if (value.size() > 1) field = value.substr(0, capacity);
}

long ToLong(const std::string& value) { return std::strtol(value.c_str(), nullptr, 10); }

}  // namespace

BridgeRequest ParseBridgeRequest(const std::string& rawBody, const std::string& requestSalt,
                                 const std::string& responseSalt) {
    BridgeRequest r;
    std::string body = rawBody.substr(0, strnlen(rawBody.c_str(), rawBody.size()));

    // The signature covers the body less its "~" and 32 digits, followed by the salt.
    if (body.size() > 33) r.requestSignature = Md5Hex(body.substr(0, body.size() - 33) + requestSalt);

    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (pos < body.size() && fields.size() < 26) {
        std::size_t end = body.find('~', pos);
        if (end == std::string::npos) end = body.size();
        if (end > pos) fields.push_back(body.substr(pos, end - pos));
        pos = end + 1;
    }

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& v = fields[i];
        switch (i) {
        case 0: r.command = ToLong(v); break;
        case 1: TakeText(r.serialNumber, v); break;
        case 2: TakeText(r.uniqueSaleNumber, v); break;
        case 3: {
            char* end = nullptr;
            double value = std::strtod(v.c_str(), &end);  // the process keeps the "C" locale
            if (end != v.c_str()) r.totalAmount = value;
            break;
        }
        case 4: r.logFlag = static_cast<int>(ToLong(v)); break;
        case 5: TakeText(r.printerIp, v, 63); break;
        case 6: TakeText(r.printerPort, v, 15); break;
        case 7:
            if (v.size() > 1) r.lanPassword = v.substr(0, kFieldBuffer - 2) + "\n";
            break;
        case 8: r.stornoReason = static_cast<unsigned char>(ToLong(v) & 0xFF); break;
        case 9: r.origReceiptNumber = ToLong(v); break;
        case 10: TakeText(r.origReceiptDateTime, v); break;
        case 11: TakeText(r.origFmNumber, v); break;
        case 12: break;
        case 13: r.operYear = ToLong(v); break;
        case 14: r.operMonth = ToLong(v); break;
        case 15: r.operDay = ToLong(v); break;
        case 16: r.operHour = ToLong(v); break;
        case 17: r.operMinute = ToLong(v); break;
        case 18: r.operSecond = ToLong(v); break;
        case 19: TakeText(r.itemName, v); break;
        case 20: TakeText(r.itemText, v, std::string::npos); break;
        case 21: r.paymentType = ToLong(v); break;
        case 22: r.vatGroup = ToLong(v); break;
        case 23: TakeText(r.operatorName, v); break;
        case 24: break;
        case 25:
            r.signature = v.substr(0, kFieldBuffer - 1);
            if (r.signature.size() > 1 && !r.requestSignature.empty() && r.signature == r.requestSignature)
                r.responseSignature = Md5Hex(r.requestSignature + responseSalt);
            break;
        }
    }
    return r;
}
