// Files past every size the importer cuts its work at: 1,000 rows per INSERT, 1,000 keys per
// existence query, 500 statements or 1 MB per round trip. Written record by record with the
// test builder, compared with values worked out here in exact decimal.
//   - a document the receiver holds (at a fraction of its second) is found and listed alone
//     wherever it stands: first and last of a chunk, beyond the second chunk; in keyed and
//     keyless tables and among rows whose document the file lacks; nothing is written;
//   - 2,300 documents of several kinds with 6,900 lines, 2,300 entries and 1,500 article stock
//     merges arrive exactly, none lost or doubled at a cut;
//   - 12,000 journal rows arrive exactly;
//   - without temporary tables, 9,200 item rows go as statements past a megabyte per round trip
//     and arrive exactly, with their articles' accounts rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/protocol_accept/accept_fixture.h"

namespace accepttest {
namespace {

constexpr int kDocuments = 2300;  // past the second chunk of 1,000

// 2024-03-01 00:00:00 plus i minutes: key order is document order.
std::string When(int i) {
    const int day = 1 + i / 1440, minutes = i % 1440;
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-%02d %02d:%02d:00", day, minutes / 60, minutes % 60);
    return text;
}
std::string Shown(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.03.2024", 1 + i / 1440);
    return text;
}
std::string Number(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%05d", i);
    return text;
}

// An exact decimal of `units` / 10^scale, as SQL reads it.
std::string Dec(int64_t units, int scale) {
    const bool negative = units < 0;
    uint64_t u = negative ? static_cast<uint64_t>(-units) : static_cast<uint64_t>(units);
    uint64_t div = 1;
    for (int k = 0; k < scale; ++k) div *= 10;
    std::string frac = std::to_string(u % div);
    frac.insert(0, scale - frac.size(), '0');
    return (negative ? "-" : "") + std::to_string(u / div) + (scale ? "." + frac : "");
}
double Dbl(int64_t units, int scale) {
    double div = 1;
    for (int k = 0; k < scale; ++k) div *= 10;
    return static_cast<double>(units) / div;
}

// A text of 31 Cyrillic letters (a full field of 32 bytes): rows of 62 bytes in UTF-8 each.
std::string LongText(int i) {
    static const char* const kLetters[] = {"а", "б", "в", "г", "д", "е", "ж", "з", "и", "й", "к"};
    std::string out;
    for (int k = 0; k < 31; ++k) out += kLetters[(i + k) % 11];
    return out;
}

// One kind of record, 2,300 of them; the receiver holding the one at a position refuses.
struct HeldKind {
    const char* name;
    int16_t table;
    std::function<void(OldFormatBuilder&, int)> add;
    std::function<std::string(int)> hold;  // SQL that puts record i's document into the receiver
    const char* label;                      // the list's kind
    std::function<std::string(int)> listed;  // the list's number of record i
    const char* refusal;
    const char* count;  // the rows of the kind's table
};

std::string HeldAt(int i) { return "'" + When(i) + "'::timestamp + interval '0.5 second'"; }

const std::vector<HeldKind>& HeldKinds() {
    static const std::vector<HeldKind> kinds = {
        {"invoice", 7700,
         [](OldFormatBuilder& b, int i) {
             b.Add(7700, {{"date", When(i)}, {"invoiceNumber", Number(i)}, {"stockCode", "S1"},
                          {"customerCode", "K1"}, {"total", 1.5}});
         },
         [](int i) {
             return "INSERT INTO invoice (date,invoicenumber,stockcode,total) VALUES (" + HeldAt(i) + ",'" + Number(i) +
                    "','S1',9)";
         },
         "Ф-ра продажба", Number, "duplicate", "invoice"},
        // No key in the table: a document missed would simply be stored twice.
        {"currency_cash_receipt", 23125,
         [](OldFormatBuilder& b, int i) {
             b.Add(23125, {{"Дата", When(i)}, {"Номер", Number(i)}, {"Сума в лева", 2.5}});
         },
         [](int i) { return "INSERT INTO pkovaluta (date,number,sum) VALUES (" + HeldAt(i) + ",'" + Number(i) + "',9)"; },
         "ПКО във валута", Number, "duplicate", "pkovaluta"},
        {"currency_other_income", 23168,
         [](OldFormatBuilder& b, int i) {
             b.Add(23168, {{"dateOfDoc", When(i)}, {"numbOfdoc", Number(i)}, {"bankNumber", "B1"},
                           {"codeVal", "EUR"}, {"typeOfdoc", 1}, {"valQty", 2.0}, {"rate", 1.5}});
         },
         [](int i) {
             return "INSERT INTO otherincomesval (dateofdoc,numofdoc,banknumber,typeofdoc,valqty) VALUES (" +
                    HeldAt(i) + ",'" + Number(i) + "','B1',1,9)";
         },
         "Др. пост. във валута", Number, "duplicate", "otherincomesval"},
        {"entry", 1200,
         [](OldFormatBuilder& b, int i) {
             b.Add(1200, {{"date", When(i)}, {"number", 100000 + i}, {"text", "запис"}, {"itemSum", 3.0}});
         },
         [](int i) {
             return "INSERT INTO items (date,number,itemsum) VALUES (" + HeldAt(i) + "," + std::to_string(100000 + i) +
                    ",9)";
         },
         "Счетоводна статия", [](int i) { return std::to_string(100000 + i); }, "duplicate", "items"},
        // Rows of receipts the file lacks: one the receiver holds would gain them.
        {"items_of_a_held_receipt", 8305,
         [](OldFormatBuilder& b, int i) {
             b.Add(8305, {{"date", When(i)}, {"stockNumber", Number(i)}, {"articleCode", "A1"}, {"stockCode", "S1"},
                          {"rowNumber", 1}, {"quantity", 1.0}, {"price", 2.0}});
         },
         [](int i) {
             return "INSERT INTO stockreceipt (date,stocknumber,stockcode,sum) VALUES (" + HeldAt(i) + ",'" + Number(i) +
                    "','S1',9)";
         },
         "Складова р-ка", Number, "missing", "stockitem"},
    };
    return kinds;
}

class HeldAtEveryPositionTest : public AcceptTest, public ::testing::WithParamInterface<HeldKind> {};

TEST_P(HeldAtEveryPositionTest, IsListedAloneAndNothingIsWritten) {
    const HeldKind& k = GetParam();
    OldFormatBuilder b;
    for (int i = 0; i < kDocuments; ++i) k.add(b, i);
    b.Write(m_path);
    // First and last of the first chunk, first of the second and third, last of the second,
    // the file's last.
    for (int at : {0, 999, 1000, 1999, 2000, kDocuments - 1}) {
        SCOPED_TRACE("held: record " + std::to_string(at));
        Sql(k.hold(at));
        const std::string before = Value("SELECT string_agg(t::text, ',') FROM " + std::string(k.count) + " t");
        m_list = MemoryResultList();
        try {
            AcceptFile();
            ADD_FAILURE() << "accepted";
        } catch (const protocol_accept::Refusal& e) {
            EXPECT_STREQ(e.what(), k.refusal);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        const auto rows = m_list.RowsUtf8();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], k.listed(at));
        EXPECT_EQ(rows[0][1], Shown(at));
        EXPECT_EQ(rows[0][2], k.label);
        // Nothing written: the held row alone (for items: none), as it was.
        EXPECT_EQ(Value("SELECT string_agg(t::text, ',') FROM " + std::string(k.count) + " t"), before);
        EXPECT_EQ(Count("users") + Count("stockinfo") + Count("articlebills"), 0);
        Sql("DELETE FROM invoice; DELETE FROM pkovaluta; DELETE FROM otherincomesval; DELETE FROM items; "
            "DELETE FROM stockreceipt");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldAtEveryPositionTest, ::testing::ValuesIn(HeldKinds()),
                         [](const ::testing::TestParamInfo<HeldKind>& info) { return std::string(info.param.name); });

// The rows of `from` (a table or a subquery) that differ from the expected ones, either way and
// counting repeats: a row lost or stored twice counts.
long Differences(pqxx::connection_base& c, const std::string& columns, const std::string& from,
                 const std::vector<std::string>& expected) {
    std::string values;
    for (const std::string& row : expected) values += (values.empty() ? "(" : ",(") + row + ")";
    pqxx::work tx(c);
    const std::string actual = "SELECT " + columns + " FROM " + from, wanted = "VALUES " + values;
    return tx
        .exec1("SELECT count(*) FROM ((" + actual + " EXCEPT ALL " + wanted + ") UNION ALL (" + wanted +
               " EXCEPT ALL " + actual + ")) AS d")[0]
        .as<long>();
}

TEST_F(AcceptTest, EveryKindPastEveryBoundaryArrivesExactly) {
    // The receiver's stock of 1,200 of the 1,500 articles: one UPDATE each, past two batches of
    // 500 statements.
    constexpr int kHeldStocks = 1200, kStocks = 1500;
    Sql("INSERT INTO articlestock (articlecode,stockcode,stockbill,quantity,totalsum,stockplace) SELECT "
        "'M'||lpad(g::text,4,'0'),'S1','304',g*1.5,g*10.25,'' FROM generate_series(0," +
        std::to_string(kHeldStocks - 1) + ") g");

    OldFormatBuilder b;
    std::vector<std::string> invoices, lines, cash, incomes, entries, stocks;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string n = Number(i), d = "'" + When(i) + "'::timestamp";
        const int64_t total = (i % 2 ? -1 : 1) * (static_cast<int64_t>(i) * 1013 % 9999999);  // thousandths
        b.Add(7700, {{"date", When(i)}, {"invoiceNumber", n}, {"stockCode", "S1"}, {"customerCode", "K1"},
                     {"text", LongText(i)}, {"total", Dbl(total, 3)}, {"sum", Dbl(total, 3)}});
        invoices.push_back(d + ",'" + n + "','" + LongText(i) + "'," + Dec(total, 3) + "::numeric");
        for (int row = 1; row <= 3; ++row) {
            // Quantities negative, zero and fractional; prices of 6 decimals.
            const int64_t q = (i * 7 + row * 13) % 4001 - 2000;
            const int64_t p = (static_cast<int64_t>(i) * 1000003 + row * 7919) % 100000000;
            b.Add(7705, {{"date", When(i)}, {"invoiceNumber", n}, {"articleCode", "A" + std::to_string((i + row) % 50)},
                         {"stockCode", "S1"}, {"rowNumber", row}, {"quantity", Dbl(q, 3)}, {"salePrice", Dbl(p, 6)},
                         {"vat", 20.0}, {"nettoSalePrice", Dbl(p, 6)}});
            lines.push_back(d + ",'" + n + "'," + std::to_string(row) + "," + Dec(q, 3) + "::numeric," + Dec(p, 6) +
                            "::numeric");
        }
        const int64_t sum = static_cast<int64_t>(i) * 37 % 100000 - 50000;  // hundredths
        b.Add(23125, {{"Дата", When(i)}, {"Номер", n}, {"Получих от", LongText(i + 1)}, {"Сума в лева", Dbl(sum, 2)}});
        cash.push_back(d + ",'" + n + "','" + LongText(i + 1) + "'," + Dec(sum, 2) + "::numeric");
        b.Add(23168, {{"dateOfDoc", When(i)}, {"numbOfdoc", n}, {"bankNumber", "B1"}, {"codeVal", "EUR"},
                      {"typeOfdoc", 1}, {"valQty", Dbl(sum, 2)}, {"rate", 1.955830}});
        incomes.push_back(d + ",'" + n + "'," + Dec(sum, 2) + "::numeric");
        b.Add(1200, {{"date", When(i)}, {"number", 100000 + i}, {"text", LongText(i + 2)}, {"itemSum", Dbl(sum, 2)}});
        entries.push_back(d + "," + std::to_string(100000 + i) + "::numeric,'" + LongText(i + 2) + "'," + Dec(sum, 2) +
                          "::numeric");
    }
    for (int s = 0; s < kStocks; ++s) {
        char code[32];
        std::snprintf(code, sizeof code, "M%04d", s);
        const int64_t q = (s * 31) % 2001 - 1000;  // thousandths: the stock moves both ways
        b.Add(7105, {{"articleCode", code}, {"stockCode", "S1"}, {"stockBill", "304"}, {"quantity", Dbl(q, 3)},
                     {"totalSum", 0.0}});
        // Held: what was there plus the move; new: the move.
        const int64_t was = s < kHeldStocks ? static_cast<int64_t>(s) * 1500 : 0;
        stocks.push_back(std::string("'") + code + "'," + Dec(was + q, 3) + "::numeric");
    }
    Accept(b);

    EXPECT_EQ(Differences(*m_conn, "date,invoicenumber::text,text::text,total", "invoice", invoices), 0);
    EXPECT_EQ(Differences(*m_conn, "date,invoicenumber::text,rownumber,quantity,saleprice", "invoiceitem", lines), 0);
    EXPECT_EQ(Differences(*m_conn, "date,number::text,reciever::text,sum", "pkovaluta", cash), 0);
    EXPECT_EQ(Differences(*m_conn, "dateofdoc,numofdoc::text,valqty", "otherincomesval", incomes), 0);
    EXPECT_EQ(Differences(*m_conn, "date,number,text::text,itemsum", "items", entries), 0);
    EXPECT_EQ(Differences(*m_conn, "articlecode::text,quantity", "articlestock WHERE articlecode LIKE 'M%'", stocks), 0);
    // The documents are listed once each, in file order.
    EXPECT_EQ(m_list.GetItemCount(), 4 * kDocuments);
}

// A database that lets the session make no temporary tables: item rows go as statements, a
// thousand to an INSERT, and their round trips are cut by their size. Every row lands, and every
// article gets its bare accounts row, also those of the first statement of a round trip.
TEST_F(AcceptTest, WithoutTemporaryTablesItemRowsArriveAsStatements) {
    Sql("DO $$ BEGIN EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC, %I', current_database(), "
        "current_user); END $$");
    ASSERT_EQ(Value("SELECT has_database_privilege(current_database(), 'TEMP')"), "f");
    constexpr int kInvoices = 2300, kLines = 4;  // 9,200 lines of about 150 bytes
    OldFormatBuilder b;
    std::vector<std::string> lines;
    for (int i = 0; i < kInvoices; ++i) {
        const std::string n = Number(i);
        b.Add(7700, {{"date", When(i)}, {"invoiceNumber", n}, {"stockCode", "S1"}, {"total", 1.0}});
        for (int row = 1; row <= kLines; ++row) {
            // An article of its own per line: a bare accounts row lost shows.
            const std::string article = "P" + std::to_string(i * kLines + row);
            const int64_t q = (i * 7 + row * 13) % 4001 - 2000;  // thousandths
            b.Add(7705, {{"date", When(i)}, {"invoiceNumber", n}, {"articleCode", article}, {"stockCode", "S1"},
                         {"rowNumber", row}, {"quantity", Dbl(q, 3)}, {"salePrice", 1.5}});
            lines.push_back("'" + When(i) + "'::timestamp,'" + n + "','" + article + "'," + std::to_string(row) + "," +
                            Dec(q, 3) + "::numeric");
        }
    }
    Accept(b);
    EXPECT_EQ(Differences(*m_conn, "date,invoicenumber::text,articlecode::text,rownumber,quantity", "invoiceitem",
                          lines),
              0);
    EXPECT_EQ(Count("articlebills", "articlecode LIKE 'P%'"), kInvoices * kLines);
    EXPECT_EQ(Count("invoiceitem i", "NOT EXISTS (SELECT 1 FROM articlebills b WHERE b.articlecode = i.articlecode)"),
              0);
}

// One table's rows past a megabyte: the round trip that carries them is cut by its size, not
// by its count of statements, and every one of its statements lands.
TEST_F(AcceptTest, AMegabyteOfOneTableArrivesWhole) {
    constexpr int kEntries = 3000, kRowsPerEntry = 4;  // 12,000 journal rows of about 110 bytes each
    OldFormatBuilder b;
    std::vector<std::string> rows;
    for (int i = 0; i < kEntries; ++i) {
        b.Add(1200, {{"date", When(i)}, {"number", 100000 + i}, {"text", "запис"}, {"itemSum", 0.0}});
        for (int row = 1; row <= kRowsPerEntry; ++row) {
            const int64_t sum = (static_cast<int64_t>(i) * 7919 + row * 104729) % 20000001 - 10000000;  // hundredths
            const std::string bill = row % 2 ? "411" : "702";
            b.Add(1205, {{"date", When(i)}, {"number", 100000 + i}, {"bill", bill}, {"rowNumber", row},
                         {"sum", Dbl(sum, 2)}, {"partName", LongText(i + row)}});
            rows.push_back("'" + When(i) + "'::timestamp," + std::to_string(100000 + i) + "::numeric,'" + bill + "'," +
                           std::to_string(row) + "," + Dec(sum, 2) + "::numeric,'" + LongText(i + row) + "'");
        }
    }
    Accept(b);
    EXPECT_EQ(Differences(*m_conn, "date,number,bill::text,rownumber,sum,partname::text", "hron", rows), 0);
}

}  // namespace
}  // namespace accepttest

namespace accepttest {
namespace {

// Two records whose keys differ in the file only after a NUL, which ends the text: one key in
// the database. In a table without a key the second would be stored beside the first.
TEST_F(AcceptTest, AKeyTwiceInTheFileIsADuplicateOfItself) {
    OldFormatBuilder b;
    b.Add(23125, {{"Дата", "2024-03-05 10:00:00"}, {"Номер", testsupport::RawBytes{std::string("5\0a", 3)}},
                  {"Сума в лева", 1.0}});
    b.Add(23125, {{"Дата", "2024-03-05 10:00:00"}, {"Номер", testsupport::RawBytes{std::string("5\0b", 3)}},
                  {"Сума в лева", 2.0}});
    EXPECT_EQ(Refusal(b), "duplicate");
    EXPECT_EQ(Count("pkovaluta"), 0);
}

}  // namespace
}  // namespace accepttest
