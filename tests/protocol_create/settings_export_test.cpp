// The settings export into an old company file.
#include "common/dates.h"
#include "protocol_create/writers.h"
#include "tests/protocol_create/protocol_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace pctest;
using namespace testsupport;

namespace {

// Exports the company set-up, without any documents, into a file of its own and checks which rows
// are taken and how their values are fitted into fixed fields. The tests seed the set-up tables,
// call the writer with an empty document list and the settings flag on, and read the file back by
// table id. Texts too long for a field are cut or moved to extra records, but codes that would
// change make the export stop with a ProtocolRefusal and leave no file. Seeds within a test add
// up, so rows from an earlier step must be deleted before a new case.
TEST_F(ProtocolTest, SettingsExportWritesTheSetUp) {
    Seed([&](pqxx::work& tx) {
        // Seeded out of order on purpose: the file returns them sorted by code, and only the
        // first, user 1, is given the export password while the others get an empty one.
        SeedUser(tx, 200, "Админ");
        SeedUser(tx, 1, "Първи");
        SeedUser(tx, 5, "Пети");
        // An empty text still produces an extra record with an empty value, whereas a NULL
        // produces none; the dealplace check at the end depends on this.
        SeedStock(tx, "1", "Склад", "", false);  // empty, not NULL deal place
        SeedArticle(tx, "A1", "Стока");
        SeedArticleStock(tx, "A1", "1", "304", "R1");
        SeedAccount(tx, "411", std::string(60, 'N'));
        SeedAccount(tx, "O'1", "Apostrophe");
        SeedAccount(tx, "501", "Каса");
        SeedCustomer(tx, "C1", "Клиент");
        SeedVendor(tx, "V1", "Доставчик");
        SeedSetUpRows(tx);
        // The 256 characters are one more than a length byte can count, so the field read back
        // below holds 255 of them.
        tx.exec("INSERT INTO options (ikey,noround,roundsigns,defaultvat,reserved,limitmin) VALUES (3,1,2,20,'" +
                std::string(256, 'r') + "',20)");
        tx.exec("INSERT INTO options (ikey,reserved) VALUES (4,'second')");
        tx.exec("INSERT INTO company (ikey,companyname) VALUES (1,'Фирма')");
        // Only the invoice number is set; the columns left unset must read back as 0.
        tx.exec("INSERT INTO beginnumbers (ikey,begininvoicenum) VALUES (1,'100')");
        // Only the first row is an opening entry, with both the date 1904-01-01 and number 0. The
        // second fails on its number 5 and the third on its date, and the sum of 99 tells which
        // one was exported.
        tx.exec("INSERT INTO hron (date,number,bill,rownumber,typeofrow,sum,partname) VALUES "
                "('1904-01-01 00:00:00',0,'411',1,0,99,'p'),('1904-01-01 00:00:00',5,'411',1,0,1,'p'),"
                "('2024-01-01 00:00:00',0,'411',1,0,1,'p')");
    });
    Write({}, true, "s.zmd");

    EXPECT_GT(CheckStructure("s.zmd"), 30u);
    auto users = Read(2452, "s.zmd");
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].GetInt("userCode"), 1);
    EXPECT_EQ(users[0].GetTextUtf8("password"), kExportPassword);
    EXPECT_EQ(users[1].GetTextUtf8("password"), "");
    EXPECT_EQ(users[2].GetTextUtf8("password"), "");

    auto options = Read(2300, "s.zmd");
    ASSERT_EQ(options.size(), 1u);  // the lowest ikey only
    EXPECT_EQ(options[0].GetInt("key"), 3);
    // Reads the raw bytes because the text has a length byte in front: c[0] is the length, 255,
    // and the characters begin at c + 1.
    const uint8_t* c = options[0].FieldData(options[0].Field("c"));
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 1), 255), std::string(255, 'r'));

    auto begin = Read(2350, "s.zmd");
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0].GetTextUtf8("beginInvoiceNum"), "100");
    EXPECT_EQ(begin[0].GetInt("beginTransactNum"), 0);
    EXPECT_EQ(Read(2400, "s.zmd").at(0).GetTextUtf8("companyName"), "Фирма");

    auto hron = Read(1205, "s.zmd");
    ASSERT_EQ(hron.size(), 1u);  // only the opening entry
    // Dates are stored as seconds counted from 1904-01-01 00:00:00, so the opening date itself is
    // 0.
    EXPECT_EQ(hron[0].GetInt("date"), 0);
    EXPECT_EQ(hron[0].GetDouble("sum"), 99);
    EXPECT_EQ(Read(1000, "s.zmd").size(), 3u);
    // Every set-up table gets its row.
    for (int16_t id : {2456, 23500, 2701, 2702, 2100, 2101, 2102, 2103, 2801, 2802, 2500, 2501, 1001, 1400, 1401, 1210,
                       1211, 1212, 7300, 7310, 7315, 7200, 7210, 7215})
        EXPECT_EQ(Read(id, "s.zmd").size(), 1u) << id;
    EXPECT_EQ(Read(1001, "s.zmd")[0].GetInt("typeOfField"), 3);  // its low byte
    EXPECT_EQ(Read(2801, "s.zmd")[0].GetTextUtf8("Subgroup"), "abc");
    auto vendorInfo = Read(7215, "s.zmd");
    // The spare fields share one name; each column lands in its own.
    EXPECT_EQ(vendorInfo[0].GetTextUtf8(2), "BG01");
    EXPECT_EQ(vendorInfo[0].GetTextUtf8(5), "c");
    EXPECT_EQ(vendorInfo[0].GetInt(6), 6);
    EXPECT_EQ(vendorInfo[0].GetInt(7), Secs("2020-02-03 04:05:06"));
    EXPECT_EQ(vendorInfo[0].GetDouble(8), 2.5);
    EXPECT_EQ(Read(7315, "s.zmd")[0].GetInt(7), 0);
    EXPECT_EQ(Read(7315, "s.zmd")[0].GetInt(6), 5);

    // Settings carry no movements: the row exists with quantity 0 only to bring the article's
    // account and place in the stock.
    auto stock = Read(7105, "s.zmd");
    ASSERT_EQ(stock.size(), 1u);
    EXPECT_EQ(stock[0].GetDouble("quantity"), 0);
    EXPECT_EQ(stock[0].GetTextUtf8("stockBill"), "304");

    auto names = TableNames("s.zmd");
    for (const char* t : {"enableUserCmdFile", "CashierFile", "Macros Anal String", "Balance Bills", "GroupOfBillsFile",
                          "Analitical String", "Customers", "Vendors"})
        EXPECT_TRUE(names.count(t)) << t;
    // The line of the opening entry is written, yet no table of this name may be created along
    // with it.
    EXPECT_FALSE(names.count("Items"));

    bool limitmin = false, dealplace = false, apostrophe = false;
    for (const UniAdd& u : UniAdds("s.zmd")) {
        // limitmin travels as a number, so valkind is 1 and the 20 is in fvalue; the condition
        // uses the key of the exported options row, 3.
        limitmin |= u.table == "options" && u.column == "limitmin" && u.where == "ikey=3" && u.valkind == 1 && u.fvalue == 20;
        dealplace |= u.table == "stockinfo" && u.column == "dealplace" && u.strvalue.empty();
        apostrophe |= u.table == "topbill" && u.where == "bill='O''1'";
    }
    EXPECT_TRUE(limitmin);
    EXPECT_TRUE(dealplace);
    EXPECT_TRUE(apostrophe);
}

// Codes that differ only beyond their field would be one record of the file: refused, naming
// both, instead of one of them lost.
TEST_F(ProtocolTest, SettingsExportRefusesCodesThatWouldBecomeOne) {
    // Both codes have 16 characters and share the first 15, which is all the field holds, so each
    // would be stored as A23456789012345.
    Seed([&](pqxx::work& tx) {
        SeedUser(tx, 1, "Първи");
        SeedArticle(tx, "A23456789012345X", "Първа");
        SeedArticle(tx, "A23456789012345Y", "Втора");
    });
    try {
        Write({}, true, "s.zmd");
        // Reached only if the write did not throw, which has to count as a failure.
        ADD_FAILURE() << "written";
    } catch (const ProtocolRefusal& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("A23456789012345X"), std::string::npos) << text;
        EXPECT_NE(text.find("A23456789012345Y"), std::string::npos) << text;
        // The codes come from the set-up and not from a document, so the refusal has no document
        // to point at.
        EXPECT_TRUE(e.Documents().empty());
    }
    EXPECT_FALSE(std::ifstream(Path("s.zmd")).good());
}

// A code that fills its column would arrive shortened and name another record in the company
// converted from the file: the export is refused, naming table, column and code, whether or not
// a stock row mentions it. A text that is no code travels changed and is listed.
TEST_F(ProtocolTest, SettingsExportRefusesCodesThatFillTheirColumn) {
    Seed([&](pqxx::work& tx) {
        SeedUser(tx, 1, "Първи");
        // Every code here is exactly one character over its limit, for example 12 for a stock
        // against 11, and 8 for an account against 7.
        SeedStock(tx, "STOCK-123456", "Склад");
        SeedArticle(tx, "A234567890123456", "Стока");
        SeedCustomer(tx, "C23456789012", "Клиент");
        SeedVendor(tx, "V23456789012", "Доставчик");
        SeedAccount(tx, "B2345678", "Сметка");
        tx.exec("INSERT INTO section (icolumn,isection,igroup,subgroup,name) VALUES (1,1,1,'abcd','Раздел')");
    });
    try {
        Write({}, true, "s.zmd");
        ADD_FAILURE() << "written";
    } catch (const ProtocolRefusal& e) {
        const std::string text = e.what();
        // All six must stand in the one message, which means the check collects every offending
        // code before refusing instead of stopping at the first.
        for (const char* named : {"stockinfo.stockcode \"STOCK-123456\" е по-дълъг от 11 знака",
                                  "article.articlecode \"A234567890123456\" е по-дълъг от 15 знака",
                                  "customer.customercode \"C23456789012\" е по-дълъг от 11 знака",
                                  "vendor.vendorcode \"V23456789012\" е по-дълъг от 11 знака",
                                  "topbill.bill \"B2345678\" е по-дълъг от 7 знака",
                                  "section.subgroup \"abcd\" е по-дълъг от 3 знака"})
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
        EXPECT_NE(text.find("Данни от Настройка"), std::string::npos) << text;
        EXPECT_TRUE(e.Documents().empty());
    }
    EXPECT_FALSE(std::ifstream(Path("s.zmd")).good());

    // The same codes one character shorter travel; a stock name over its field and a name
    // outside Windows-1251 travel changed and are listed with both values.
    Seed([&](pqxx::work& tx) {
        // The refused rows are still in the database and would stop this export too. The section
        // is removed without a replacement, and the user from the first step stays.
        tx.exec("DELETE FROM stockinfo; DELETE FROM article; DELETE FROM articlebills; DELETE FROM customer; "
                "DELETE FROM vendor; DELETE FROM topbill; DELETE FROM section;");
        SeedStock(tx, "STOCK-12345", std::string(32, 'N'));
        SeedArticle(tx, "A23456789012345", "Стока");
        SeedCustomer(tx, "C2345678901", "Müller");
        SeedVendor(tx, "V2345678901", "Доставчик");
        SeedAccount(tx, "B234567", "Сметка");
    });
    ProtocolExportOptions options;
    options.exportPassword = kExportPassword;
    // Calls the writer directly because the list of changed texts is in its result; the export
    // password then has to be set in the options by hand.
    ProtocolWriteResult result = CreateProtocolFile(*m_conn, Path("s.zmd"), {}, true, options);
    std::map<std::string, ProtocolTextChange> changes;
    // Keyed by column, so a later change in the same column replaces an earlier one; with one row
    // seeded per table that loses nothing.
    for (const ProtocolTextChange& c : result.changedTexts) changes[c.column] = c;
    ASSERT_TRUE(changes.count("stockinfo.name"));
    EXPECT_EQ(changes["stockinfo.name"].to, std::string(31, 'N'));
    EXPECT_EQ(changes["stockinfo.name"].document, "Данни от Настройка");
    ASSERT_TRUE(changes.count("customer.name"));
    // The ü has no place in Windows-1251 and becomes a question mark, while the length stays the
    // same.
    EXPECT_EQ(changes["customer.name"].to, "M?ller");
    // Codes of exactly 11, 15 and 7 characters are the longest allowed and must arrive unchanged.
    EXPECT_EQ(Read(7000, "s.zmd").at(0).GetTextUtf8("stockCode"), "STOCK-12345");
    EXPECT_EQ(Read(7100, "s.zmd").at(0).GetTextUtf8("articleCode"), "A23456789012345");
    EXPECT_EQ(Read(1000, "s.zmd").at(0).GetTextUtf8("bill"), "B234567");
}

}  // namespace
