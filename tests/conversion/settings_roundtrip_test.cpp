// A company file written by the settings export converts into a new database with the same
// set-up.
#include "common/hex.h"
#include "common/md5.h"
#include "protocol_create/protocol_writer.h"
#include "tests/conversion/convert_test_util.h"
#include "tests/support/company_seed.h"
#include "tests/support/pg_fixture.h"

using namespace convtest;
using namespace testsupport;

namespace {

// Rows of a query as text, one per row, for comparing two databases.
std::vector<std::string> Rows(pqxx::connection& c, const std::string& sql) {
    // A nontransaction runs the query without opening a transaction block, so there is nothing to
    // commit, and the connection is free for its next transaction once the function returns.
    pqxx::nontransaction tx(c);
    std::vector<std::string> out;
    for (const auto& row : tx.exec(sql)) {
        std::string line;
        // Each field ends with a bar and NULL is spelled out, so NULL and empty text stay
        // different: the fields 3, NULL and empty text give "3|<null>||".
        for (const auto& f : row) line += std::string(f.is_null() ? "<null>" : f.c_str()) + "|";
        out.push_back(line);
    }
    return out;
}

}  // namespace

// The test seeds a source database, exports it with CreateProtocolFile, feeds that file to
// ConvertOldCompany on a second database and compares the two query by query.
TEST_F(ConversionTest, SettingsExportConvertsBack) {
    {
        // A pqxx connection holds one transaction at a time, so the block ends this one before
        // m_conn is used for the export.
        pqxx::work tx(*m_conn);
        SeedUser(tx, 200, "Админ");
        SeedUser(tx, 3, "Мария", "Счетоводство");
        // The apostrophes, quotes, backslashes and Cyrillic in these seeds must come back
        // unchanged. A value escaped wrongly on the way would break a statement or differ in the
        // comparison below.
        SeedStock(tx, "1", "Склад \\ 'централен'", "София", false);
        SeedArticle(tx, "A1", "Стока O'Neil");
        SeedArticle(tx, "A2", "Път C:\\temp");
        SeedArticleStock(tx, "A1", "1", "304", "R1");
        SeedAccount(tx, "501", "Каса");
        SeedAccount(tx, "O'1", "Apostrophe \\");
        SeedCustomer(tx, "C1", "Клиент \"Ъ\"");
        SeedVendor(tx, "V1", "Доставчик");
        tx.exec("INSERT INTO options (ikey,noround,roundsigns,defaultvat,reserved) VALUES (1,1,2,20,'настройки')");
        tx.exec("INSERT INTO company (ikey,companyname,city) VALUES (1,'Фирма','София')");
        tx.exec("INSERT INTO beginnumbers (ikey,begininvoicenum) VALUES (1,'100')");
        tx.commit();
    }
    const std::string path = m_dir.File("settings.zmd");
    ProtocolExportOptions options;
    options.exportPassword = "тайна";
    CreateProtocolFile(*m_conn, path, {}, true, options);

    const std::string target = UniqueDatabaseName();
    CreateCompanyDatabase(target);
    // The destructor also runs when an ASSERT leaves the test early. It is declared outside the
    // block that holds the connection to the target, because PostgreSQL refuses a plain drop while
    // a session is connected. Exceptions stop here, since one leaving a destructor would end the
    // program.
    struct Dropper {
        std::string name;
        ~Dropper() {
            try {
                DropDatabase(name);
            } catch (const std::exception&) {
            }
        }
    } dropper{target};
    {
        pqxx::connection to(ServiceConnStringFor(target));
        {
            pqxx::work tx(to);
            // Code 200 is taken in the target before the conversion. The source has a 200 as well,
            // and that user is expected to arrive as 201.
            tx.exec("INSERT INTO users (usercode,username,office,spassword,userposition,name) VALUES "
                    "(200,'admin','','x',1,'admin');");
            tx.commit();
        }
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary));
        ConvertOldCompany(to, file, m_observer, ConvertOptions{});
        file.Close();

        // A fixed order makes the row lists comparable. The casts and round() remove differences
        // of numeric scale: a VAT of 20 or 20.0000 both read 20.00. Users differ by design and are
        // checked separately.
        const char* const same[] = {
            "SELECT bill,name,isanalytic,placeinbalance FROM topbill ORDER BY bill",
            "SELECT stockcode,name,mol,dealplace FROM stockinfo ORDER BY stockcode",
            "SELECT articlecode,name,measure,sellprice1::float8,vat::float8 FROM article ORDER BY articlecode",
            "SELECT articlecode,salesbill FROM articlebills ORDER BY articlecode",
            "SELECT articlecode,stockcode,stockbill,stockplace FROM articlestock ORDER BY 1,2",
            "SELECT customercode,name,city,paymethod,pricelevel FROM customer ORDER BY customercode",
            "SELECT vendorcode,name,city,paymethod FROM vendor ORDER BY vendorcode",
            "SELECT ikey,noround,roundsigns,round(defaultvat,2),reserved FROM options ORDER BY ikey",
            "SELECT ikey,companyname,city FROM company ORDER BY ikey",
            "SELECT ikey,begininvoicenum FROM beginnumbers ORDER BY ikey",
        };
        for (const char* sql : same) EXPECT_EQ(Rows(to, sql), Rows(*m_conn, sql)) << sql;

        // The users come over without the administrator's code; the first carries the export
        // password, whose digest is over its UTF-8 text.
        Md5Context c;
        MD5Init(&c);
        const std::string password = "тайна";
        // size() counts bytes, not letters: the five Cyrillic letters are hashed as ten bytes.
        MD5Update(&c, password.data(), password.size());
        MD5Final(&c);
        EXPECT_EQ(Rows(to, "SELECT usercode,username,office,spassword FROM users WHERE usercode<>200 ORDER BY 1"),
                  (std::vector<std::string>{"3|Мария|Счетоводство|" + HexString(c.digest, 16, true) + "|",
                                            "201|Админ||d41d8cd98f00b204e9800998ecf8427e|"}));
    }
}
