// Layout resources, the field-type table, the compare functions, the code tables and the
// table catalogue.
#include "oldformat/layout.h"
#include "oldformat/mac_cyrillic.h"
#include "oldformat/record.h"
#include "platform/win/exception.h"
#include "platform/win/resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Every table the program opens: id, directory name, records per block, split count, record size.
struct Expected {
    int id;
    const char* name;
    // perBlock and split are checked against the file descriptor and size against the record
    // layout, so one row covers two resources.
    int perBlock, split, size;
};
// These numbers fix the disk layout: a block takes 8 + perBlock x size bytes, for example 8 + 5 x
// 76 = 388 for table 7000. Changing one would make existing containers unreadable. The directory,
// table 1, is left out and counted separately by the catalogue test.
const Expected kCatalogue[] = {
    {1000, "TopBill", 50, 5, 52},
    {1001, "TopBillAnal", 15, 2, 34},
    {1200, "Items", 300, 30, 80},
    {1201, "Items dateOfLinkedDoc Index", 500, 50, 8},
    {1202, "Items Key Index", 5, 1, 8},
    {1205, "Hronological", 500, 50, 62},
    {1206, "Hronological bill Index", 50, 5, 12},
    {1207, "Hronological Key Index", 300, 30, 12},
    {1210, "Analitical Long", 100, 10, 28},
    {1211, "Analitical Double", 100, 10, 32},
    {1212, "Analitical String", 100, 10, 124},
    {1213, "Analitical Long Index", 10, 1, 12},
    {1214, "Analitical Double Index", 10, 1, 12},
    {1215, "Analitical String Index", 10, 1, 12},
    {1216, "Analitical Key Index", 50, 5, 14},
    {1400, "Partida", 50, 5, 42},
    {1401, "Partida Additional Field", 50, 5, 144},
    {2100, "Macros Hron", 40, 4, 62},
    {2101, "Macros Anal Long", 20, 2, 28},
    {2102, "Macros Anal Double", 20, 2, 32},
    {2103, "Macros Anal String", 20, 2, 124},
    {2250, "Periods", 3, 1, 116},
    {2300, "Options", 3, 1, 272},
    {2350, "BeginNumbers", 3, 1, 1000},
    {2400, "Company", 3, 1, 1656},
    {2452, "userNamesFile", 10, 3, 68},
    {2456, "enableUserCmdFile", 40, 5, 6},
    {2500, "Balance Name", 50, 5, 268},
    {2501, "Balance Bills", 80, 8, 28},
    {2701, "GroupTransactFile", 30, 5, 74},
    {2702, "TransactFile", 30, 5, 60},
    {2801, "SectionFile", 20, 5, 84},
    {2802, "GroupOfBillsFile", 5, 2, 48},
    {3050, "Protocol UniAdd", 100, 10, 846},
    {7000, "Stock", 5, 1, 76},
    {7100, "Articles", 200, 20, 194},
    {7105, "Articles Stock", 350, 35, 68},
    {7120, "ArticleBills", 200, 20, 56},
    {7200, "Vendors", 30, 3, 368},
    {7210, "Vendor store managers", 50, 5, 44},
    {7215, "Vendor additional info", 50, 5, 156},
    {7300, "Customers", 50, 5, 370},
    {7310, "Customer store managers", 50, 5, 44},
    {7315, "Customer additional info", 50, 5, 156},
    {7400, "Purchase", 70, 7, 260},
    {7401, "Purchase VendorCode Index", 30, 3, 16},
    {7402, "Purchase Key Index", 5, 1, 16},
    {7405, "Purchase Items", 300, 30, 80},
    {7407, "Purchase Service Items", 100, 10, 98},
    {7415, "UnPaid Purchases", 30, 3, 260},
    {7416, "UnPaid Purch.VendorCode Index", 30, 3, 16},
    {7417, "UnPaid Purchases Key Index", 5, 1, 16},
    {7420, "Purchase_Additional", 70, 7, 80},
    {7700, "Invoice", 70, 7, 214},
    {7701, "Invoice CustomerCode Index", 50, 5, 16},
    {7702, "Invoice Key Index", 5, 1, 16},
    {7705, "Invoice Items", 300, 30, 80},
    {7707, "Invoice Service Items", 100, 10, 106},
    {7715, "UnPaid Invoices", 30, 3, 214},
    {7716, "UnPaid Inv.CustomerCode Index", 50, 5, 16},
    {7717, "UnPaid Invoices Key Index", 5, 1, 16},
    {7720, "Invoice_Additional", 70, 7, 80},
    {8300, "Stock Receipt", 70, 7, 116},
    {8301, "Stock Receipt VendorCode Index", 30, 3, 16},
    {8302, "Stock Receipt Key Index", 5, 1, 16},
    {8305, "Stock Receipt Items", 300, 30, 64},
    {8400, "Request", 70, 7, 148},
    {8405, "Request Items", 300, 30, 64},
    {8700, "Protocol", 70, 7, 116},
    {8705, "Protocol Items", 300, 30, 76},
    {8900, "Finish Stock", 15, 2, 336},
    {8905, "Finish StockBill", 20, 2, 104},
    {8920, "Finish Articles", 350, 35, 64},
    {9000, "Query", 70, 7, 136},
    {9001, "Query CustomerCode Index", 50, 5, 16},
    {9002, "Query Key Index", 5, 1, 16},
    {9005, "Query Items", 300, 30, 88},
    {9007, "Query Service Items", 100, 10, 114},
    {10000, "Day Report", 70, 7, 98},
    {10005, "Day Report Items", 300, 30, 72},
    {10007, "Day Report Service Items", 100, 10, 110},
    {11700, "Act", 70, 7, 122},
    {11705, "Act Items", 300, 30, 72},
    {15000, "Purchase Out Items", 300, 30, 80},
    {15003, "Purchase In Items", 300, 30, 80},
    {15010, "PATO Purchase", 70, 7, 16},
    {15100, "Invoice Out Items", 300, 30, 80},
    {15103, "Invoice In Items", 300, 30, 80},
    {15110, "PATO Invoice", 70, 7, 16},
    {17100, "Articles with fixed price", 100, 10, 24},
    {17420, "Purchase_Fixed_Price", 70, 7, 24},
    {17425, "Purchase_Items_Fixed_Price", 100, 30, 56},
    {17720, "Invoice_Fixed_Price", 70, 7, 24},
    {17725, "Invoice_Items_Fixed_Price", 100, 30, 56},
    {23000, "NomenklCurrency", 10, 1, 26},
    {23020, "ValutaTable", 10, 1, 88},
    {23030, "PrimaryValTable", 10, 1, 52},
    {23040, "CurrencySaldo", 10, 1, 20},
    {23100, "ComercialBankValRate", 150, 15, 60},
    {23101, "FixingValRate", 100, 10, 16},
    {23115, "IncomeDocVal", 30, 3, 156},
    {23120, "OutcomeDocVal", 30, 3, 156},
    {23125, "CurrencyPKO", 10, 1, 144},
    {23168, "OtherIncomesVal", 30, 3, 142},
    {23170, "PaidInvVal", 70, 7, 64},
    {23228, "OtherOutcomesVal", 30, 3, 142},
    {23230, "PaidPurchVal", 70, 7, 64},
    {23260, "CurrencyRKO", 10, 1, 192},
    {23400, "Finish Currency", 15, 2, 176},
    {23405, "Finish StockCurrency", 20, 2, 76},
    {23500, "CashierFile", 10, 5, 12},
    {23550, "PKOLeva", 10, 5, 124},
    {23560, "PKOLevaKopuri", 10, 5, 36},
    {23600, "RKOLeva", 10, 5, 207},
    {23610, "RKOLevaKopuri", 10, 5, 36},
    {24030, "IncomeDocLeva", 10, 5, 76},
    {24060, "PaidInvLeva", 20, 10, 56},
    {24230, "OutcomeDocLeva", 10, 5, 76},
    {24260, "PaidPOLeva", 20, 10, 56},
};

TEST(LayoutTest, TypeTableHasSizesAndCompareFunctions) {
    LoadTypeTable();
    ASSERT_NE(g_pTypeTable, nullptr);
    // A null compare function marks a type that cannot order a key; the catalogue test relies on
    // this when it demands a function for each key part. Type 19 lists 256 bytes, but a field can
    // be shorter: KeyName in the directory layout has this type and 32 bytes.
    struct { int id, size; FieldCompareFn compare; } cases[] = {
        {0, 4, nullptr}, {2, 4, nullptr}, {5, 4, ComparePString}, {11, 1, CompareChar}, {12, 1, CompareByte},
        {13, 2, CompareShort}, {14, 2, CompareUShort}, {15, 4, CompareLong}, {16, 4, CompareULong},
        {17, 4, CompareULong}, {18, 8, CompareDouble}, {19, 256, ComparePString}, {7, 0, nullptr},
    };
    for (auto& c : cases) {
        EXPECT_EQ(g_pTypeTable[c.id].size, c.size) << c.id;
        EXPECT_EQ(g_pTypeTable[c.id].compare, c.compare) << c.id;
    }
}

// Offsets are running sums of the field sizes: KeyName takes 0 to 31, Seek starts at 32, and the
// record ends at 36. Field positions count from 1.
TEST(LayoutTest, RecordLayoutsCompleteOffsetsAndSizes) {
    auto dir = LoadRecordLayout(1);
    ASSERT_TRUE(dir);
    ASSERT_EQ(dir->FieldCount(), 2);
    EXPECT_EQ(dir->recordSize, 36);
    EXPECT_EQ(dir->Field(1).name, "KeyName");
    EXPECT_EQ(dir->Field(1).type, 19);
    EXPECT_EQ(dir->Field(1).offset, 0);
    EXPECT_EQ(dir->Field(1).size, 32);
    EXPECT_EQ(dir->Field(2).name, "Seek");
    EXPECT_EQ(dir->Field(2).type, 16);
    EXPECT_EQ(dir->Field(2).offset, 32);
    EXPECT_EQ(dir->Field(2).size, 4);

    EXPECT_EQ(LoadRecordLayout(7400)->recordSize, 260);
    EXPECT_EQ(LoadRecordLayout(3050)->recordSize, 846);
    EXPECT_EQ(LoadRecordLayout(2400)->recordSize, 1656);
    // TableRecordSize takes a table id, not a layout id. The descriptor of 7415 names layout 7400,
    // hence the same 260 as above.
    EXPECT_EQ(TableRecordSize(7415), 260);

    auto purchase = LoadRecordLayout(7400);
    int vendor = purchase->FindField("vendorCode");
    EXPECT_EQ(vendor, 4);
    EXPECT_EQ(purchase->Field(vendor).offset, 28);
    // Since positions start at 1, FindField can return 0 for an unknown name, and callers must
    // test for it before using the result as a position.
    EXPECT_EQ(purchase->FindField("noSuchField"), 0);

    auto index = LoadRecordLayout(7401);
    // Type 0 is a link to another record file, and subFile names the table that describes it: here
    // each vendor's key list has the form of table 7402.
    EXPECT_EQ(index->Field(2).type, 0);
    EXPECT_EQ(index->Field(2).subFile, 7402);
}

// The optional second argument of FindField picks the occurrence of a repeated name, counted from
// 1, and the result is still the field's position in the record. Names given in UTF-8 must match
// the Windows-1251 names of the resource.
TEST(LayoutTest, RepeatedAndCyrillicFieldNamesAreFoundByPositionAndOccurrence) {
    auto vendorInfo = LoadRecordLayout(7215);
    EXPECT_EQ(vendorInfo->FindField("Банкова сметка ДДС"), 2);
    EXPECT_EQ(vendorInfo->FindField("Свободно"), 3);
    // The run starts at field 3, so occurrences 1, 2, 3 and 4 are fields 3, 4, 5 and 6.
    EXPECT_EQ(vendorInfo->FindField("Свободно", 4), 6);
    EXPECT_EQ(vendorInfo->Field(6).type, 15);
    EXPECT_EQ(vendorInfo->FindField("Свободно", 7), 0);
    // The same name in Windows-1251, as the resource holds it.
    EXPECT_EQ(vendorInfo->FindField(std::string("\xD1\xE2\xEE\xE1\xEE\xE4\xED\xEE"), 2), 4);
    // A position past the last field throws, unlike a failed name search, which returns 0.
    EXPECT_THROW(vendorInfo->Field(9), std::out_of_range);
}

TEST(LayoutTest, KeyLayoutsPointAtTheirFields) {
    // The cash-note table's key starts with its last field and includes a double.
    auto rec = LoadRecordLayout(23560);
    auto key = LoadKeyLayout(23560, *rec);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->parts.size(), 5u);
    // Key order differs from record order here: the first part lies at offset 32, the last four
    // bytes of the 36-byte record. Code that compares keys therefore has to go by each part's
    // offset and cannot walk the record from its start.
    EXPECT_EQ(key->parts[0].field, 5);
    EXPECT_EQ(key->parts[0].offset, 32);
    EXPECT_EQ(key->parts[0].compare, CompareLong);
    // Signedness follows the field's type: the user code compares as signed, the date after it as
    // unsigned.
    EXPECT_EQ(key->parts[1].compare, CompareULong);
    EXPECT_EQ(key->parts[2].compare, ComparePString);
    EXPECT_EQ(key->parts[3].compare, CompareDouble);
    EXPECT_EQ(key->parts[3].offset, 16);
}

TEST(LayoutTest, ResourceFoundUnderItsDecimalName) {
    // Static storage keeps the bytes and the entry valid after the test returns, whatever the
    // registry holds on to.
    static const unsigned char bytes[] = {1, 2, 3};
    // The numeric id is 0 and the number is given as text, so the lookup of 31999 succeeds only if
    // it also tries the decimal name.
    static const win::ResourceEntry entry[] = {{"Probe", 0, "31999", bytes, sizeof bytes}};
    win::RegisterResources(entry, 1);
    EXPECT_EQ(LoadResourceData("Probe", 31999), std::vector<uint8_t>({1, 2, 3}));
    // A missing resource is reported by an exception and not by an empty vector; the descriptor
    // loader behaves the same way for an unknown table.
    EXPECT_THROW(LoadResourceData("Probe", 31998), CMemoryException);
    EXPECT_THROW(LoadFileDescriptor(4242), CMemoryException);
}

TEST(LayoutTest, CatalogueHoldsEveryTableWithItsLayout) {
    std::set<int16_t> ids;
    // A set makes the count one of distinct ids. Together with the membership check in the loop it
    // shows both that no expected table is missing and that no extra one exists.
    for (int16_t id : CatalogueTableIds()) ids.insert(id);
    EXPECT_EQ(ids.size(), std::size(kCatalogue) + 1);  // and the directory
    EXPECT_TRUE(ids.count(1));
    for (const Expected& e : kCatalogue) {
        SCOPED_TRACE(e.id);
        // Stops before the descriptor is loaded, because loading an unknown id throws. The cast
        // loses nothing: the largest id in the list is 24260.
        ASSERT_TRUE(ids.count(static_cast<int16_t>(e.id)));
        FileDescriptor d = LoadFileDescriptor(static_cast<int16_t>(e.id));
        EXPECT_EQ(d.name, e.name);
        EXPECT_EQ(d.recordsPerBlock, e.perBlock);
        EXPECT_EQ(d.splitCount, e.split);
        // The layout is reached through the descriptor, since several tables share one and recId
        // may differ from the table id.
        auto rec = LoadRecordLayout(d.recId);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->recordSize, e.size);
        auto key = LoadKeyLayout(d.keyId, *rec);
        ASSERT_TRUE(key);
        // A part without a compare function would leave the key with no defined order.
        for (const KeyPart& p : key->parts) EXPECT_NE(p.compare, nullptr);
        // An indxId of 0 means that the table has no indexes, as for 7405.
        if (d.indxId != 0) {
            // Index table (value, link to a key list); the key list holds the main key.
            auto indexes = LoadIndexList(d.indxId);
            for (const IndexEntry& ix : *indexes) {
                FileDescriptor xd = LoadFileDescriptor(ix.indexTable);
                auto xr = LoadRecordLayout(xd.recId);
                // The count is asserted first because the lines below use fields 1 and 2.
                ASSERT_EQ(xr->FieldCount(), 2);
                // The index stores a copy of the indexed field, so the sizes must agree. For 7401
                // the vendor code takes 12 bytes and the link 4, which gives the record size of
                // 16.
                EXPECT_EQ(xr->Field(1).size, rec->Field(ix.field).size);
                EXPECT_EQ(xr->Field(2).name, "seekToKey");
                // The link's subFile leads on to the key list: from main table 7400 through index
                // 7401 to 7402.
                FileDescriptor kd = LoadFileDescriptor(xr->Field(2).subFile);
                auto kr = LoadRecordLayout(kd.recId);
                // Only the number of key parts is compared. A key list record must carry the
                // complete main key, or it could not identify one record of the main table.
                EXPECT_EQ(LoadKeyLayout(kd.keyId, *kr)->parts.size(), key->parts.size());
            }
        }
    }
    // Shared layouts: unpaid purchases use the purchase layout, its key list that of 7402.
    EXPECT_EQ(LoadFileDescriptor(7415).recId, 7400);
    EXPECT_EQ(LoadFileDescriptor(7417).recId, 7402);
    // Layout 1208 is not the id of a table in the catalogue, so a recId must not be taken for a
    // table id.
    EXPECT_EQ(LoadFileDescriptor(1207).recId, 1208);
    EXPECT_EQ(LoadFileDescriptor(1200).indxId != 0, true);
    EXPECT_EQ(LoadFileDescriptor(7405).indxId, 0);
}

TEST(RecordTest, FieldsByNameAndPositionWithTheirKinds) {
    auto layout = LoadRecordLayout(23125);  // cash receipt in currency: Cyrillic field names
    CRecord r(*layout);
    r.SetTextUtf8("Получих от", "Иван Петров и синове ЕООД, гр. София, ул. Дълга");
    // The cut comes after conversion to Windows-1251, where each character is one byte. Counted in
    // UTF-8, 31 bytes would hold far fewer Cyrillic letters.
    EXPECT_EQ(r.GetTextUtf8(3), "Иван Петров и синове ЕООД, гр. ");  // capacity 32: 31 characters
    // The first byte is the length, so 31 characters fill the 32 bytes exactly and no terminator
    // is stored.
    EXPECT_EQ(r.FieldData(3)[0], 31);
    r.SetDouble("Курс", 1.95583);
    EXPECT_EQ(r.GetDouble(10), 1.95583);
    // The two integer checks cover a negative value and one with all 32 bits set, each of which
    // must come back as it went in.
    r.SetInt("userCode", -7);
    EXPECT_EQ(r.GetInt(6), -7);
    r.SetInt("Дата", 0xFFFFFFFFu);
    EXPECT_EQ(r.GetInt(1), 0xFFFFFFFF);
    // Accessors check the kind of the field and throw instead of converting; an unknown name
    // throws the same exception type here, although FindField on the layout just returns 0.
    EXPECT_THROW(r.GetInt("Курс"), std::invalid_argument);
    EXPECT_THROW(r.SetText("userCode", "x"), std::invalid_argument);
    EXPECT_THROW(r.GetText("noSuchField"), std::invalid_argument);
    EXPECT_THROW(r.GetDouble(11), std::invalid_argument);
}

TEST(CompareTest, FieldCompareFunctions) {
    // Builds the counted form the compare functions expect: "AB" becomes the bytes 2, 'A', 'B'.
    // The length has to fit in one byte.
    auto pstr = [](const char* s) {
        std::string r(1, static_cast<char>(std::strlen(s)));
        return r + s;
    };
    struct { std::string a, b; int expected; } strings[] = {
        {pstr(""), pstr("A"), -1}, {pstr("A"), pstr(""), 1}, {pstr(""), pstr(""), 0},
        {pstr("AB"), pstr("ABC"), -1}, {pstr("ABC"), pstr("ABD"), -1}, {pstr("ABC"), pstr("ABC"), 0},
        {pstr("\xC0"), pstr("A"), 1},
    };
    // The result must be exactly -1, 0 or 1, not merely have the right sign. The last pair shows
    // that characters compare as unsigned bytes: 0xC0 is 192, above 65 for 'A'.
    for (auto& c : strings) EXPECT_EQ(ComparePString(c.a.data(), c.b.data()), c.expected) << c.a << " " << c.b;

    // A length byte of 128 or more compares as negative: a long text sorts before its prefix.
    std::string longText(201, 'x');
    // The string has 201 bytes because the first is overwritten with the length, leaving 200
    // characters.
    longText[0] = static_cast<char>(200);
    std::string shortText(11, 'x');
    shortText[0] = 10;
    // Both texts consist of x alone, so the lengths decide: 200 as a signed byte is -56, which is
    // below 10. Existing files are ordered by this rule, so "correcting" it would break searches
    // in them.
    EXPECT_EQ(ComparePString(longText.data(), shortText.data()), -1);

    uint8_t ff = 0xFF, one = 0x01;
    // The same byte 0xFF is -1 for CompareChar and 255 for CompareByte, hence the opposite
    // results.
    EXPECT_EQ(CompareChar(&ff, &one), -1);
    EXPECT_EQ(CompareByte(&ff, &one), 1);
    int16_t s1 = -2, s2 = 3;
    uint16_t u1 = 0xFFFE, u2 = 3;
    EXPECT_EQ(CompareShort(&s1, &s2), -1);
    EXPECT_EQ(CompareUShort(&u1, &u2), 1);
    int32_t l1 = -5, l2 = -5;
    // 0x80000000 is 2147483648 as unsigned but negative as signed, so a mix-up with CompareLong
    // would show here.
    uint32_t ul1 = 0x80000000u, ul2 = 1;
    EXPECT_EQ(CompareLong(&l1, &l2), 0);
    EXPECT_EQ(CompareULong(&ul1, &ul2), 1);
    double d1 = 1.5, d2 = 2.5, nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CompareDouble(&d1, &d2), -1);
    EXPECT_EQ(CompareDouble(&d2, &d1), 1);
    // NaN is neither below nor above 1.5, and the function answers 0 in both orders. A key part
    // holding NaN would thus count as equal to 1.5.
    EXPECT_EQ(CompareDouble(&nan, &d1), 0);
    EXPECT_EQ(CompareDouble(&d1, &nan), 0);
}

TEST(MacCyrillicTest, CodeTables) {
    struct { unsigned char win, mac; } pairs[] = {
        {0xD2, 0x92}, {0xE5, 0xE5}, {0xFF, 0xDF}, {0xC0, 0x80}, {0xDF, 0x9F}, {0x41, 0x41},
        {0x80, 0xCB}, {0xA8, 0xDD}, {0xB8, 0xDE}, {0xB9, 0xDC},
    };
    // Each pair is tried in both directions. 0xDF stands on both sides with different meanings, so
    // converting twice does damage: 0xFF becomes 0xDF, and a second pass would make it 0x9F.
    for (auto& p : pairs) {
        EXPECT_EQ(WinToMacChar(p.win), p.mac) << int(p.win);
        EXPECT_EQ(MacToWinChar(p.mac), p.win) << int(p.mac);
    }
    // The range stops at 0xFE because the last small letter, 0xFF in Windows-1251, sits at 0xDF on
    // the Mac side.
    for (unsigned c = 0xE0; c <= 0xFE; ++c) EXPECT_EQ(MacToWinChar(static_cast<unsigned char>(c)), c);
    // Not inverse everywhere: 0x87 goes to Mac 0xA0, which reads back as 0x86.
    EXPECT_EQ(WinToMacChar(0x87), 0xA0);
    EXPECT_EQ(MacToWinChar(0xA0), 0x86);
    // The table's replacement of signs 1251 lacks.
    EXPECT_EQ(MacToWinChar(0xA2), 0x63);
    EXPECT_EQ(MacToWinChar(0xDF), 0xFF);

    // The leading 4 is the length and must survive both conversions unchanged; the size passed
    // below includes it.
    unsigned char text[] = {4, 0xD2, 0xE5, 0xF1, 0xF2};  // "Тест"
    WinToMacString(text, sizeof text);
    EXPECT_EQ(std::vector<unsigned char>(text, text + 5), std::vector<unsigned char>({4, 0x92, 0xE5, 0xF1, 0xF2}));
    MacToWinString(text, sizeof text);
    EXPECT_EQ(text[1], 0xD2);

    // A length byte over the capacity converts only capacity-1 bytes.
    unsigned char field[4] = {200, 0x92, 0x92, 0x92};
    unsigned char guard = 0x92;
    // With capacity 3 the text can only be bytes 1 and 2. field[3] plays the neighbouring field
    // and must keep its value.
    MacToWinString(field, 3);
    EXPECT_EQ(field[2], 0xD2);
    EXPECT_EQ(field[3], 0x92);
    EXPECT_EQ(guard, 0x92);
}

}  // namespace
