/*
 * Checks ParseBridgeRequest on whole request bodies: text fields joined by "~", with an MD5
 * signature as the last 32 characters. Signed builds such bodies with the request salt; the parser
 * works the digest out again and fills the response signature, made with the second salt, only
 * when the two agree. An empty responseSignature is therefore how these tests see a refused
 * request. Fields are filled even without a matching signature, so the tests of field reading pass
 * unsigned bodies.
 */
#include "fiscalbridge/bridge_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two salts differ, so a digest made with the wrong one cannot pass for the right one.
const char kReqSalt[] = "abcdef";
const char kRespSalt[] = "uvwxyz";

// A body with its signature appended the way a caller computes it.
std::string Signed(const std::string& fields) { return fields + "~" + Md5Hex(fields + kReqSalt); }

TEST(BridgeRequestTest, Md5HexIsLowerCase) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(BridgeRequestTest, FieldsAndSignature) {
    std::string fields =
        "2~SN123~USN-1~-12.50~0~10.0.0.5~4999~secret~2~77~2025-03-04 10:11~FM000001~x~2025~3~4~10~11~12~Item~"
        "^_!1\t2\tA\n~3~2~Operator Name~0";
    BridgeRequest r = ParseBridgeRequest(Signed(fields), kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 2);
    EXPECT_EQ(r.serialNumber, "SN123");
    EXPECT_EQ(r.uniqueSaleNumber, "USN-1");
    EXPECT_DOUBLE_EQ(r.totalAmount, -12.5);
    EXPECT_EQ(r.logFlag, 0);
    EXPECT_EQ(r.printerIp, "10.0.0.5");
    EXPECT_EQ(r.printerPort, "4999");
    // The parser adds a line feed to the password; the field in the body is plain "secret".
    EXPECT_EQ(r.lanPassword, "secret\n");
    EXPECT_EQ(r.stornoReason, 2);
    EXPECT_EQ(r.origReceiptNumber, 77);
    EXPECT_EQ(r.origReceiptDateTime, "2025-03-04 10:11");
    EXPECT_EQ(r.origFmNumber, "FM000001");
    // Field 12, the "x" before the year, is skipped here: the year is field 13, counted from 0.
    EXPECT_EQ(r.operYear, 2025);
    EXPECT_EQ(r.operSecond, 12);
    EXPECT_EQ(r.itemName, "Item");
    EXPECT_EQ(r.itemText, "^_!1\t2\tA\n");
    EXPECT_EQ(r.paymentType, 3);
    EXPECT_EQ(r.vatGroup, 2);
    EXPECT_EQ(r.operatorName, "Operator Name");
    // The digest covers the fields and the salt, but not the "~" in front of the signature.
    ASSERT_EQ(r.requestSignature, Md5Hex(fields + kReqSalt));
    EXPECT_EQ(r.signature, r.requestSignature);
    EXPECT_EQ(r.responseSignature, Md5Hex(r.requestSignature + kRespSalt));
}

TEST(BridgeRequestTest, WrongOrMissingSignatureLeavesTheResponseEmpty) {
    std::string fields = "1~0~0~1.00~1~0~0~0~1~0~0~0~0~2025~1~1~1~1~1~0~0~0~1~0~0";
    std::string good = Signed(fields);
    std::string upper = good;
    // The last 32 characters are the digest. Only its letters change, so this shows that the
    // comparison is case-sensitive.
    for (std::size_t i = upper.size() - 32; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
    std::string otherSalt = fields + "~" + Md5Hex(fields + "zzzzzz");
    EXPECT_FALSE(ParseBridgeRequest(good, kReqSalt, kRespSalt).responseSignature.empty());
    EXPECT_TRUE(ParseBridgeRequest(upper, kReqSalt, kRespSalt).responseSignature.empty());
    EXPECT_TRUE(ParseBridgeRequest(otherSalt, kReqSalt, kRespSalt).responseSignature.empty());
    // Too short for a signature: nothing is computed, nothing can match.
    BridgeRequest shortOne = ParseBridgeRequest("1~2~3", kReqSalt, kRespSalt);
    EXPECT_TRUE(shortOne.requestSignature.empty());
    EXPECT_TRUE(shortOne.responseSignature.empty());
}

TEST(BridgeRequestTest, SignatureCoversTheWholeOfALongBody) {
    // Two bodies that differ only beyond 65,536 bytes must not share a signature.
    std::string a = "2~" + std::string(70000, 'a');
    // Same length as the first body, with only the last byte changed, so a digest over a shorter
    // part would come out equal.
    std::string b = "2~" + std::string(69999, 'a') + "b";
    EXPECT_NE(ParseBridgeRequest(Signed(a), kReqSalt, kRespSalt).requestSignature,
              ParseBridgeRequest(Signed(b), kReqSalt, kRespSalt).requestSignature);
    EXPECT_FALSE(ParseBridgeRequest(Signed(a), kReqSalt, kRespSalt).responseSignature.empty());
}

TEST(BridgeRequestTest, EmptyFieldsCollapseAndShortTextsCountAsAbsent) {
    // The empty field between the two separators vanishes, which moves "5" from place 2 to place
    // 1.
    BridgeRequest r = ParseBridgeRequest("1~~5", kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 1);
    EXPECT_EQ(r.serialNumber, "");  // "5" is field 1 but one character counts as absent
    // Leading separators are skipped too: "7" becomes field 0 and "AB" field 1.
    r = ParseBridgeRequest("~~7~~AB~", kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 7);
    EXPECT_EQ(r.serialNumber, "AB");
    // Unreadable amount keeps the default; integers read like atol.
    r = ParseBridgeRequest("x~0~0~abc~1~0~0~0~300~12abc", kReqSalt, kRespSalt);
    EXPECT_EQ(r.command, 0);
    EXPECT_EQ(r.totalAmount, 0.0);
    // Only the low byte of the reason is kept: 300 gives 44.
    EXPECT_EQ(r.stornoReason, 300 & 0xFF);
    EXPECT_EQ(r.origReceiptNumber, 12);
    // A zero byte ends the text.
    r = ParseBridgeRequest(std::string("3~SERIAL\0~more", 15), kReqSalt, kRespSalt);
    // The length 15 passed above takes in the zero byte and the text behind it; a plain literal
    // would have stopped at the zero and tested nothing.
    EXPECT_EQ(r.serialNumber, "SERIAL");
    EXPECT_EQ(r.uniqueSaleNumber, "");
}

TEST(BridgeRequestTest, FieldsAreCutToTheirBuffers) {
    // Must stay longer than kFieldBuffer, or the cuts below would not show.
    std::string longText(2000, 'N');
    std::string body = "2~" + longText + "~" + longText + "~1~1~0~0~0~1~1~" + longText + "~" + longText + "~0~2025~1~1~1~1~1~" +
                       longText + "~" + longText + "~0~1~" + longText;
    BridgeRequest r = ParseBridgeRequest(body, kReqSalt, kRespSalt);
    EXPECT_EQ(r.serialNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.uniqueSaleNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.origReceiptDateTime.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.origFmNumber.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.itemName.size(), kFieldBuffer - 1);
    EXPECT_EQ(r.itemText.size(), longText.size());  // the item text has no limit
    EXPECT_EQ(r.operatorName.size(), kFieldBuffer - 1);
}

}  // namespace
