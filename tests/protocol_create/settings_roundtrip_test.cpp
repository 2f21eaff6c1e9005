// The settings export of a generated company (NULL in every nullable column, texts over the
// whole code page, codes at and beyond their field) converted back into an empty company by the
// project's conversion: every column the old layouts carry arrives as the source holds it, a
// text the format changes arrives as the export listed it, and a code that would arrive
// shortened refuses the export, naming it. The oracle is SQL over both databases
// (CompareSettingsWithSource), not the writer's field maps.
#include "conversion/convert_engine.h"
#include "tests/protocol_create/protocol_fixture.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/protocol_generator.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pctest;
using namespace testsupport;

namespace {

class QuietObserver : public ConvertObserver {};

// Drops a database made for one step on every way out.
struct OwnedDatabase {
    std::string name = UniqueDatabaseName();
    OwnedDatabase() { CreateCompanyDatabase(name); }
    ~OwnedDatabase() {
        try {
            DropDatabase(name);
        } catch (const std::exception&) {
        }
    }
};

// "table.column \"code\"" of every code the source holds beyond its old-format field.
std::vector<std::string> CodesBeyondTheirField(pqxx::connection& conn) {
    pqxx::nontransaction tx(conn);
    std::vector<std::string> out;
    const char* const sql =
        "SELECT 'stockinfo.stockcode \"' || stockcode || '\"' FROM stockinfo WHERE length(stockcode) > 11 "
        "UNION SELECT 'article.articlecode \"' || articlecode || '\"' FROM article WHERE length(articlecode) > 15 "
        "UNION SELECT 'customer.customercode \"' || customercode || '\"' FROM customer WHERE length(customercode) > 11 "
        "UNION SELECT 'vendor.vendorcode \"' || vendorcode || '\"' FROM vendor WHERE length(vendorcode) > 11 "
        "UNION SELECT 'topbill.bill \"' || bill || '\"' FROM topbill WHERE length(bill) > 7";
    for (const auto& row : tx.exec(sql)) out.push_back(row[0].c_str());
    return out;
}

TEST_F(ProtocolTest, SettingsOfGeneratedCompaniesConvertBackColumnByColumn) {
    const uint64_t first = GeneratorSeed();
    for (uint64_t seed : {first, first + 1}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OwnedDatabase source;
        pqxx::connection conn(ServiceConnStringFor(source.name));
        GeneratedCompany company;
        {
            pqxx::work tx(conn);
            GeneratorOptions options;
            options.seed = seed;
            options.perKind = 1;
            company = GenerateCompany(tx, options);
            tx.exec("INSERT INTO stockinfo (stockcode,name) VALUES ('S2345678901X','full width')");
            tx.exec("INSERT INTO customer (customercode,name) VALUES ('C2345678901X','full width')");
            tx.exec("INSERT INTO vendor (vendorcode,name) VALUES ('V2345678901X','full width')");
            tx.exec("INSERT INTO topbill (bill,name) VALUES ('B234567X','full width')");
            tx.commit();
        }
        ProtocolExportOptions options;
        options.exportPassword = kExportPassword;
        const std::string path = Path("s.zmd");

        // Codes that fill their column: refused, each named, no file.
        const std::vector<std::string> beyond = CodesBeyondTheirField(conn);
        ASSERT_GE(beyond.size(), 5u);
        try {
            CreateProtocolFile(conn, path, {}, true, options);
            ADD_FAILURE() << "written";
        } catch (const ProtocolRefusal& e) {
            for (const std::string& code : beyond)
                EXPECT_NE(std::string(e.what()).find(code + " е по-дълъг от"), std::string::npos) << code << "\n" << e.what();
        }
        EXPECT_FALSE(std::ifstream(path).good());
        {
            pqxx::work tx(conn);
            tx.exec("DELETE FROM articlestock WHERE length(articlecode) > 15 OR length(stockcode) > 11");
            tx.exec("DELETE FROM articlebills WHERE length(articlecode) > 15");
            tx.exec("DELETE FROM article WHERE length(articlecode) > 15");
            tx.exec("DELETE FROM stockinfo WHERE length(stockcode) > 11");
            tx.exec("DELETE FROM customer WHERE length(customercode) > 11");
            tx.exec("DELETE FROM vendor WHERE length(vendorcode) > 11");
            tx.exec("DELETE FROM topbill WHERE length(bill) > 7");
            tx.commit();
        }
        ProtocolWriteResult written = CreateProtocolFile(conn, path, {}, true, options);
        std::vector<TextChange> reported;
        for (const ProtocolTextChange& c : written.changedTexts) {
            EXPECT_EQ(c.document, "Данни от Настройка") << c.column;
            reported.push_back({c.column, c.from, c.to});
        }
        // The texts the generator made for the format to change are among them.
        for (const auto& [column, value] : company.changedTexts) {
            bool listed = false;
            for (const TextChange& c : reported) listed |= c.column == column && c.from == value;
            EXPECT_TRUE(listed) << column;
        }

        OwnedDatabase target;
        pqxx::connection to(ServiceConnStringFor(target.name));
        {
            pqxx::work tx(to);
            tx.exec("INSERT INTO users (usercode,username,office,spassword,userposition,name) VALUES "
                    "(200,'admin','','x',1,'admin')");
            tx.commit();
        }
        {
            QuietObserver observer;
            CFile file;
            ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary));
            ConvertOldCompany(to, file, observer, ConvertOptions{});
            file.Close();
        }
        // The conversion leaves the extra-column records aside by design; they are applied here
        // as the receiving side of a protocol applies them.
        {
            pqxx::work tx(to);
            size_t applied = 0;
            for (const UniAdd& u : UniAdds("s.zmd")) {
                ASSERT_NE(u.valkind, 2) << u.where;
                const std::string sql = "UPDATE " + tx.quote_name(u.table) + " SET " + tx.quote_name(u.column) +
                                        " = $1 WHERE " + u.where;
                const pqxx::result r = u.valkind == 1 ? tx.exec_params(sql, u.fvalue) : tx.exec_params(sql, u.strvalue);
                EXPECT_EQ(r.affected_rows(), 1u) << u.table << "." << u.column << " " << u.where;
                ++applied;
            }
            EXPECT_GT(applied, 0u);
            tx.commit();
        }
        for (const std::string& line : CompareSettingsWithSource(conn, to, reported)) ADD_FAILURE() << line;
        std::remove(path.c_str());
    }
}

}  // namespace
