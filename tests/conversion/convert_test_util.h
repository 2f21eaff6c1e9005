// Shared pieces of the conversion tests: a company database with a connection, a temporary
// folder for .zmd files, an observer that records what the engine reports, and a run helper.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <unistd.h>
#include <vector>

#include "conversion/convert_engine.h"
#include "platform/win/file.h"
#include "tests/support/oldformat_builder.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

namespace convtest {

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/conversion-test.XXXXXX";
        const char* d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~TempFolder() {
        std::string cmd = "rm -rf '" + m_path + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::vector<char> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool SameBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::vector<char> file = ReadFileBytes(path);
    return std::vector<uint8_t>(file.begin(), file.end()) == bytes;
}

// Rows in all tables of the database together.
inline long TotalRows(pqxx::connection& c) {
    pqxx::nontransaction tx(c);
    long n = 0;
    for (const auto& t : tx.exec("SELECT tablename FROM pg_tables WHERE schemaname='public'"))
        n += tx.exec("SELECT count(*) FROM \"" + std::string(t[0].c_str()) + "\"")[0][0].as<long>();
    return n;
}

struct RecordingObserver : ConvertObserver {
    std::vector<std::pair<std::string, std::string>> reports;  // caption, text
    std::vector<std::string> failures;
    int tables = 0;
    void OnTable(int, int, int16_t) override { ++tables; }
    void OnDamageReport(const std::string& caption, const std::string& report) override {
        reports.emplace_back(caption, report);
    }
    void OnFailure(const std::string& statement) override { failures.push_back(statement); }
};

class ConversionTest : public testsupport::CompanyConnectionTest {
protected:
    // The default administrator every company database created at login has.
    void AddAdministrator() {
        pqxx::work tx(*m_conn);
        tx.exec("INSERT INTO users (usercode,username,office,spassword,userposition,name) VALUES "
                "(200,'admin','','x',1,'admin');");
        tx.commit();
    }

    // Saves the builder's file and converts it.
    void Convert(const testsupport::OldFormatBuilder& b, const std::string& digest = "") {
        const std::string path = m_dir.File("company.zmd");
        b.Write(path);
        ConvertFile(path, digest);
    }
    void ConvertFile(const std::string& path, const std::string& digest = "") {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
        ConvertOptions options;
        options.placeholderDigest = digest;
        ConvertOldCompany(*m_conn, file, m_observer, options);
        file.Close();
    }

    // Converts the bytes as a damaged file that must be refused: a file error, the failure box
    // once, no row in the database and the file as it was. The error's text, or "" when the
    // file converted.
    std::string RefusedFileError(const std::vector<uint8_t>& bytes, const std::string& name) {
        m_observer = RecordingObserver();
        const std::string path = m_dir.File("damaged.zmd");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::string message;
        try {
            ConvertFile(path);
            ADD_FAILURE() << name << ": converted";
        } catch (const CFileException& e) {
            message = e.what();
        }
        EXPECT_EQ(m_observer.failures.size(), 1u) << name;
        EXPECT_EQ(TotalRows(*m_conn), 0) << name;
        EXPECT_TRUE(SameBytes(path, bytes)) << name << ": the file changed";
        return message;
    }

    pqxx::result Query(const std::string& sql) {
        pqxx::nontransaction tx(*m_conn);
        return tx.exec(sql);
    }
    std::string Text(const std::string& sql) {
        pqxx::result r = Query(sql);
        if (r.empty() || r[0][0].is_null()) return "<null>";
        return r[0][0].c_str();
    }
    long Count(const std::string& table) { return Query("SELECT count(*) FROM " + table)[0][0].as<long>(); }

    TempFolder m_dir;
    RecordingObserver m_observer;
};

}  // namespace convtest
