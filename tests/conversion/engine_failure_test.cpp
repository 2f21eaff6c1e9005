// All or nothing: refused rows, damaged files and hostile texts.
#include <cmath>
#include <fstream>
#include <iterator>

#include "conversion/run.h"
#include "oldformat/layout.h"
#include "platform/win/exception.h"
#include "platform/win/registry.h"
#include "tests/conversion/convert_test_util.h"

using namespace convtest;
using testsupport::Seconds1904;
using testsupport::OldFormatBuilder;
using testsupport::RawBytes;

namespace {

void WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


OldFormatBuilder Basics() {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    b.Add(2452, {{"userCode", 1}, {"userName", "ana"}});
    b.Add(7000, {{"stockCode", "1"}});
    b.Add(7100, {{"articleCode", "A1"}});
    return b;
}

}  // namespace

// A row refused late in the order (two old users with one name; a vendor manager twice) leaves
// the database as it was, and the failure shows the statement that failed.
TEST_F(ConversionTest, RefusedRowLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(OldFormatBuilder&)> add;
        const char* inStatement;
        const char* inMessage;
    } cases[] = {
        {"same user name",
         [](OldFormatBuilder& b) { b.Add(2452, {{"userCode", 2}, {"userName", "ana"}}); },
         "INSERT INTO users", "users_username"},
        {"vendor manager twice",
         [](OldFormatBuilder& b) {
             // Keys that differ only after an inner NUL are one code in the database.
             b.Add(7210, {{"vendorCode", RawBytes{std::string("V\0a", 3)}}, {"StoreManagerName", "X"}});
             b.Add(7210, {{"vendorCode", RawBytes{std::string("V\0b", 3)}}, {"StoreManagerName", "Y"}});
         },
         "INSERT INTO vendorMOL VALUES ('V','Y');", "duplicate key"},
        {"leva document twice at the end",
         [](OldFormatBuilder& b) {
             b.Add(24230, {{"customerCode", RawBytes{std::string("P\0a", 3)}}, {"numbOfdoc", "1"}});
             b.Add(24230, {{"customerCode", RawBytes{std::string("P\0b", 3)}}, {"numbOfdoc", "1"}});
         },
         "Таблица 24230 (OutcomeDocLeva), записи 1 и 2: в новата база данни имат един и същ ключ (vendorcode = 'P',",
         "един и същ ключ"},
    };
    for (const Case& c : cases) {
        m_observer = RecordingObserver();
        OldFormatBuilder b = Basics();
        c.add(b);
        try {
            Convert(b);
            ADD_FAILURE() << c.name << ": converted";
        } catch (const pqxx::sql_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << c.name << ": " << e.what();
        }
        ASSERT_EQ(m_observer.failures.size(), 1u) << c.name;
        EXPECT_NE(m_observer.failures[0].find(c.inStatement), std::string::npos) << c.name << ": " << m_observer.failures[0];
        EXPECT_EQ(TotalRows(*m_conn), 0) << c.name;
    }
}

// A placeholder user takes a free login when an old user already carries "user<code>" (and
// the next one with a number too): the sound company converts whole.
TEST_F(ConversionTest, PlaceholderUserTakesAFreeLogin) {
    OldFormatBuilder b = Basics();
    b.Add(2452, {{"userCode", 3}, {"userName", "user7"}});
    b.Add(2452, {{"userCode", 4}, {"userName", "user72"}});
    b.Add(2456, {{"userCode", 7}, {"enableCmd", 1}});
    b.Add(2456, {{"userCode", 8}, {"enableCmd", 1}});
    Convert(b);
    EXPECT_TRUE(m_observer.failures.empty());
    EXPECT_EQ(Text("SELECT string_agg(usercode||':'||name||':'||username||':'||userposition, ',' ORDER BY usercode) "
                   "FROM users WHERE usercode<>200"),
              "1:ana:ana:0,3:user7:user7:0,4:user72:user72:0,7:user7:user73:2,8:user8:user8:2");
}

// Values the database cannot hold stop the conversion with the table, the record and the
// value named, and nothing of the file stays behind.
TEST_F(ConversionTest, ValuesTheDatabaseCannotHoldAreRefused) {
    const uint32_t d = Seconds1904(2021, 12, 31);
    struct Case {
        const char* name;
        std::function<void(OldFormatBuilder&)> add;
        std::vector<std::string> inMessage;
    } cases[] = {
        {"numbering beyond a 32-bit integer",
         [](OldFormatBuilder& b) { b.Add(2350, {{"key", 1}, {"beginTransactNum", 2147483648u}}); },
         {"Таблица 2350 (BeginNumbers), запис 1", "beginTransactNum = 2147483648", "out of range"}},
        {"not a number",
         [d](OldFormatBuilder& b) {
             b.Add(1205, {{"date", d}, {"number", 1}, {"rowNumber", 1}, {"sum", 1.0}});
             b.Add(1205, {{"date", d}, {"number", 1}, {"rowNumber", 2}, {"sum", std::nan("")}});
         },
         {"Таблица 1205 (Hronological), запис 2", "полето sum", "nan"}},
        {"infinite",
         [](OldFormatBuilder& b) { b.Add(17100, {{"articleCode", "A9"}, {"fixedPrice", -HUGE_VAL}}); },
         {"Таблица 17100", "запис 1", "полето fixedPrice", "-inf"}},
        {"two closing prices of one article on one date",
         [d](OldFormatBuilder& b) {
             b.Add(8900, {{"dateFinishing", d}, {"finishNumber", "F1"}});
             b.Add(8900, {{"dateFinishing", d}, {"finishNumber", "F2"}});
             b.Add(8920, {{"dateFinishing", d}, {"finishNumber", "F1"}, {"articleCode", "A1"}, {"price", 1.5}});
             b.Add(8920, {{"dateFinishing", d}, {"finishNumber", "F2"}, {"articleCode", "A1"}, {"price", 2.5}});
         },
         {"Таблица 8920 (Finish Articles)", "A1", "2021-12-31 00:00:00", "F1: 1.5", "F2: 2.5"}},
    };
    for (const Case& c : cases) {
        m_observer = RecordingObserver();
        OldFormatBuilder b = Basics();
        c.add(b);
        std::string message;
        try {
            Convert(b);
        } catch (const pqxx::sql_error& e) {
            message = e.what();
        }
        for (const std::string& part : c.inMessage) EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
        ASSERT_EQ(m_observer.failures.size(), 1u) << c.name;
        EXPECT_EQ(TotalRows(*m_conn), 0) << c.name;
    }
}

// A damaged or foreign file: a clear file error and nothing written.
TEST_F(ConversionTest, DamagedFileGivesFileErrorAndWritesNothing) {
    const std::string good = m_dir.File("good.zmd");
    OldFormatBuilder b = Basics();
    for (int i = 0; i < 30; ++i) b.Add(7300, {{"customerCode", "C" + std::to_string(i)}, {"name", "Клиент"}});
    b.Write(good);
    const std::vector<char> bytes = ReadFileBytes(good);
    ASSERT_GT(bytes.size(), 512u);

    struct Case {
        const char* name;
        std::vector<char> content;
    };
    std::vector<Case> cases;
    const std::string text = "this is no old-format container at all, just text\n";
    cases.push_back({"text file", std::vector<char>(text.begin(), text.end())});
    cases.push_back({"cut in half", std::vector<char>(bytes.begin(), bytes.begin() + bytes.size() / 2)});
    std::vector<char> garbled = bytes;
    for (size_t i = 0; i < 64; ++i) garbled[i] = static_cast<char>(0xA5);
    cases.push_back({"garbled directory", garbled});

    for (const Case& c : cases) {
        m_observer = RecordingObserver();
        const std::string path = m_dir.File("damaged.zmd");
        WriteAll(path, c.content);
        bool fileError = false;
        try {
            ConvertFile(path);
        } catch (const CFileException&) {
            fileError = true;
        } catch (const CException&) {
            fileError = true;  // a layout the file cannot hold
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_TRUE(fileError) << c.name;
        EXPECT_EQ(m_observer.failures.size(), 1u) << c.name;
        EXPECT_EQ(TotalRows(*m_conn), 0) << c.name;
    }
}

// Texts from the file reach the database byte for byte, whatever they contain.
TEST_F(ConversionTest, HostileTextsArriveUnchanged) {
    const std::vector<std::string> texts = {
        "O'Brien", "a\\b\\\\c", "x'); DROP TABLE users; --", "\"quoted\"", "100% \\' \\n", "Ъгъл „кавички“",
        "E'\\x41'", "$$tag$$", "' OR '1'='1",
    };
    const std::vector<std::string> numbers = {"O'B", "a\\b", "x');--", "\"q\"", "1%\\'", "Ъ'ъ", "E'\\x41'",
                                              "$$t$$", "' OR '1'"};
    OldFormatBuilder b;
    const uint32_t d = Seconds1904(2021, 1, 31);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string code = "K" + std::to_string(i);
        b.Add(7100, {{"articleCode", code}, {"name", texts[i]}});
        b.Add(7300, {{"customerCode", code}, {"name", texts[i]}, {"address", texts[i]}});
        b.Add(1400, {{"bill", code}, {"partida", texts[i]}});
        // Finish numbers reach the closing-stock rebuild too.
        b.Add(8900, {{"dateFinishing", d + static_cast<uint32_t>(i)}, {"finishNumber", numbers[i]}});
    }
    b.Add(7000, {{"stockCode", "S"}});
    b.Add(7405, {{"date", d - 100}, {"purchaseNumber", "P"}, {"articleCode", "K0"}, {"stockCode", "S"},
                 {"rowNumber", 1}, {"quantity", 2.0}});
    Convert(b);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string code = "'K" + std::to_string(i) + "'";
        EXPECT_EQ(Text("SELECT name FROM article WHERE articlecode=" + code), texts[i]);
        EXPECT_EQ(Text("SELECT address FROM customer WHERE customercode=" + code), texts[i]);
        EXPECT_EQ(Text("SELECT partida FROM partida WHERE bill=" + code), texts[i]);
    }
    EXPECT_EQ(Count("users"), 0);
    EXPECT_EQ(Count("finishstock"), static_cast<long>(texts.size()));
    // The first closing carries the purchase; every later one carries the previous one on.
    EXPECT_EQ(Text("SELECT count(DISTINCT finishnumber) FROM finishstockarts WHERE articlecode='K0'"),
              std::to_string(texts.size()));
    pqxx::result r = Query("SELECT finishnumber FROM finishstockarts ORDER BY datefinishing");
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(std::string(r[i][0].c_str()), numbers[i]);
}

// Cut fields and duplicate keys are reported per table and do not stop the conversion.
TEST_F(ConversionTest, DuplicateKeysAreReportedAndSkipped) {
    OldFormatBuilder b;
    // Codes that differ only after an inner NUL are one code in the database.
    b.Add(7100, {{"articleCode", RawBytes{std::string("A'1\0x", 5)}}, {"name", "first"}});
    b.Add(7100, {{"articleCode", RawBytes{std::string("A'1\0y", 5)}}, {"name", "second"}});
    b.Add(7300, {{"customerCode", RawBytes{std::string("C\0x", 3)}}, {"name", "first"}});
    b.Add(7300, {{"customerCode", RawBytes{std::string("C\0y", 3)}}, {"name", "second"}});
    b.Add(7310, {{"customerCode", RawBytes{std::string("C\0x", 3)}}, {"StoreManagerName", "first"}});
    b.Add(7310, {{"customerCode", RawBytes{std::string("C\0y", 3)}}, {"StoreManagerName", "second"}});
    b.Add(7200, {{"vendorCode", "V1"}});
    Convert(b);
    EXPECT_EQ(Text("SELECT name FROM article"), "first");
    EXPECT_EQ(Text("SELECT name FROM customer"), "first");
    EXPECT_EQ(Text("SELECT storemanagername FROM customermol"), "first");
    // The cut at the NUL is reported like a clipped text, in the table's own box or in the box
    // of cut texts.
    ASSERT_EQ(m_observer.reports.size(), 3u);
    EXPECT_EQ(m_observer.reports[0].first, "Повредени данни на артикули");
    EXPECT_EQ(m_observer.reports[0].second,
              "\n'A''1' -  клетка: Код на артикул\n'A''1' -  клетка: Код на артикул\n'A''1' -  Дублиран ас.код");
    EXPECT_EQ(m_observer.reports[1].first, std::string(kClippedCaption) + "Таблица 7310 (Customer store managers)");
    EXPECT_EQ(m_observer.reports[1].second,
              "\nзапис 1 ('C') - поле customerCode: знак NUL след 1 от 3 знака, запазени 1 знака"
              "\nзапис 2 ('C') - поле customerCode: знак NUL след 1 от 3 знака, запазени 1 знака");
    EXPECT_EQ(m_observer.reports[2].first, "Повредени данни на клиенти");
    EXPECT_EQ(m_observer.reports[2].second, "\n'C' -  клетка: Код на клиент\n'C' -  клетка: Код на клиент\n'C' -  Дублиран кл.код");
}

// The field checks themselves, on records whose length bytes exceed what the field may hold
// (the record layer clips such bytes when it reads, so a file cannot bring them).
TEST(FieldChecks, CutAndListInCheckOrder) {
    auto layout = LoadRecordLayout(static_cast<int16_t>(LoadFileDescriptor(7200).recId));
    ASSERT_TRUE(layout);
    CRecord rec(*layout);
    rec.SetText("vendorCode", "V1");
    rec.SetText("name", std::string(31, 'n'));
    rec.SetText("bankCode", std::string(21, 'b'));
    rec.FieldData(rec.Field("name"))[0] = 40;
    rec.FieldData(rec.Field("bankCode"))[0] = 25;
    const std::vector<FieldCheck> checks = {
        {"vendorCode", 11, " клетка: Код на доставчик"},
        {"name", 31, " клетка: Наименование"},
        {"bankCode", 21, " клетка: Банков код"},
    };
    std::string cells;
    EXPECT_TRUE(CutFields(rec, checks, cells));
    EXPECT_EQ(cells, " клетка: Наименование клетка: Банков код");
    EXPECT_EQ(rec.FieldData(rec.Field("name"))[0], 31);
    EXPECT_EQ(rec.FieldData(rec.Field("bankCode"))[0], 21);
    std::string report;
    AppendReportLine(report, "'V1'", cells);
    EXPECT_EQ(report, "\n'V1' -  клетка: Наименование клетка: Банков код");
    EXPECT_FALSE(CutFields(rec, checks, cells));
    EXPECT_EQ(cells, "");
}

// Fields go by their layout names: a name the layout lacks fails instead of reading another
// field, and names that repeat are told apart by their occurrence.
TEST(FieldChecks, FieldsByName) {
    auto layout = LoadRecordLayout(static_cast<int16_t>(LoadFileDescriptor(7315).recId));
    ASSERT_TRUE(layout);
    CRecord rec(*layout);
    rec.SetTextUtf8("customerCode", "C1");
    rec.SetTextUtf8(rec.Field("Свободно", 2), "второ");
    const SqlArgs args = FieldArgs(rec, {"customerCode", "Банкова сметка ДДС"});
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0].text, "'C1'");
    EXPECT_EQ(args[1].text, "''");
    SqlArgs all = AllFieldArgs(rec);
    EXPECT_EQ(FieldArgIn(all, rec, "customerCode").text, "'C1'");
    EXPECT_EQ(all[rec.Field("Свободно", 2) - 1].text, "'второ'");
    rec.FieldData(rec.Field("Свободно", 3))[0] = 40;
    CutField(rec, "Свободно", 31, 3);
    EXPECT_EQ(rec.FieldData(rec.Field("Свободно", 3))[0], 31);
    EXPECT_EQ(rec.FieldData(rec.Field("Свободно", 2))[0], 5);

    EXPECT_THROW(FieldArg(rec, "vendorCode"), std::invalid_argument);
    EXPECT_THROW(FieldArgs(rec, {"customerCode", "Свободна"}), std::invalid_argument);
    EXPECT_THROW(CutField(rec, "Свободно", 31, 7), std::invalid_argument);
    SqlArgs some = FieldArgs(rec, {"customerCode"});
    EXPECT_THROW(FieldArgIn(some, rec, "customerCode"), std::logic_error);
}

// The placeholder digest is a setting of the local machine hive with the old value as default.
TEST_F(ConversionTest, PlaceholderDigestSetting) {
    TempFolder registry;
    setenv("HALVOREN_REGISTRY_DIR", registry.Path().c_str(), 1);
    EXPECT_EQ(LoadPlaceholderDigest(), kDefaultPlaceholderDigest);
    ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, kConversionSettingsKey, kPlaceholderDigestValue,
                                  "0123456789abcdef0123456789abcdef"),
              0);
    const std::string digest = LoadPlaceholderDigest();
    EXPECT_EQ(digest, "0123456789abcdef0123456789abcdef");
    for (const char* bad : {"x'); DELETE FROM users; --", "0123", "g123456789abcdef0123456789abcdef",
                            "0123456789ABCDEF0123456789abcdef"}) {
        ASSERT_EQ(win::RegWriteString(HKEY_LOCAL_MACHINE, kConversionSettingsKey, kPlaceholderDigestValue, bad), 0);
        EXPECT_EQ(LoadPlaceholderDigest(), kDefaultPlaceholderDigest) << bad;
    }
    unsetenv("HALVOREN_REGISTRY_DIR");

    OldFormatBuilder b;
    b.Add(23500, {{"userCode", 42}, {"accountBill", "501"}});
    Convert(b, digest);
    EXPECT_EQ(Text("SELECT username||':'||name||':'||office||':'||spassword||':'||userposition FROM users"),
              "user42:user42::0123456789abcdef0123456789abcdef:2");
}
