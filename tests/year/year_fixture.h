// A company's year across the data paths: the server settings and tools of the test server,
// company databases under one prefix (dropped at the end, archives of closings included), and
// the steps as a user runs them: convert a file, write and accept a protocol, close, archive,
// restore. Checks look at the databases with plain SQL as the superuser.
#pragma once
#include "closing/closing.h"
#include "tests/support/date_rec.h"
#include "common/scrambler.h"
#include "conversion/convert_engine.h"
#include "dbmaint/archive.h"
#include "platform/win/file.h"
#include "protocol_accept/importer.h"
#include "protocol_create/document_list.h"
#include "protocol_create/protocol_writer.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/dbmaint/dbmaint_env.h"
#include "tests/support/oldformat_builder.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace yeartest {

using testsupport::EndOfDay;

// Rows of a query as "a|b|c" lines, NULL as "∅".
inline std::vector<std::string> Lines(const std::string& db, const std::string& sql) {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    std::vector<std::string> out;
    for (const auto& row : t.exec(sql)) {
        std::string line;
        for (pqxx::row::size_type i = 0; i < row.size(); ++i) {
            if (i) line += "|";
            line += row[i].is_null() ? "∅" : row[i].c_str();
        }
        out.push_back(line);
    }
    return out;
}

inline std::string Value(const std::string& db, const std::string& sql) {
    const auto lines = Lines(db, sql);
    return lines.empty() ? "" : lines[0];
}

inline void Exec(const std::string& db, const std::string& sql) {
    pqxx::connection c(testsupport::ServiceConnStringFor(db));
    pqxx::work t(c);
    t.exec(sql);
    t.commit();
}

// Lines of a that b lacks, counted as multisets.
inline std::vector<std::string> Minus(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

class YearTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZMT_REQUIRE_PG();
        m_env.reset(new dbmainttest::MaintenanceEnv);
        m_first.reset(NewFirstScrambler());
        m_second.reset(NewSecondScrambler());
        m_tools = LoadToolContext(m_env->Host(), m_first.get());
        m_prefix = "zmt_yr" + std::to_string(::getpid() % 100000) + "_" + std::to_string(++Counter()) + "_";
    }
    void TearDown() override {
        if (!m_prefix.empty() && !testsupport::ServerConnString().empty()) {
            for (const auto& db : Lines("postgres", "SELECT datname FROM pg_database WHERE left(datname, " +
                                                        std::to_string(m_prefix.size()) + ") = '" + m_prefix + "'"))
                backendtest::DropDatabaseQuietly(db);
        }
        m_env.reset();
    }
    static int& Counter() {
        static int n = 0;
        return n;
    }

    // A company database from the schema script, named with the test's prefix.
    std::string Company(const std::string& stem) {
        const std::string name = m_prefix + stem;
        testsupport::CreateCompanyDatabase(name);
        return name;
    }
    std::string Path(const std::string& file) const { return m_env->Home() + "/" + file; }
    std::unique_ptr<pqxx::connection> Connect(const std::string& db) const {
        return std::make_unique<pqxx::connection>(testsupport::ServiceConnStringFor(db));
    }

    // The file converted into db; the failure the observer saw is rethrown.
    void Convert(const testsupport::OldFormatBuilder& file, const std::string& db, ConvertObserver* observer = nullptr) {
        const std::string path = Path(db + ".zmd");
        file.Write(path);
        ConvertFile(path, db, observer);
    }
    void ConvertFile(const std::string& path, const std::string& db, ConvertObserver* observer = nullptr) {
        auto conn = Connect(db);
        CFile in;
        if (!in.Open(path.c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
            throw std::runtime_error("cannot open " + path);
        ConvertObserver none;
        ConvertOldCompany(*conn, in, observer ? *observer : none, ConvertOptions{});
        in.Close();
    }

    // The listed documents of db dated from..to ("" for no bound) whose number is in `numbers`
    // (all when empty).
    std::vector<ProtocolDocument> Listed(const std::string& db, const std::string& from, const std::string& to,
                                         const std::set<std::string>& numbers = {}) {
        auto conn = Connect(db);
        pqxx::work tx(*conn);
        std::vector<ProtocolDocument> docs;
        for (const auto& row : QueryProtocolDocuments(tx, from.empty() ? nullptr : from.c_str(),
                                                      to.empty() ? nullptr : to.c_str(), -1, 0)) {
            ProtocolDocument d = ListedDocument(row);
            if (numbers.empty() || numbers.count(d.number)) docs.push_back(d);
        }
        return docs;
    }
    std::string WriteProtocol(const std::string& db, const std::vector<ProtocolDocument>& docs,
                              const std::string& file) {
        auto conn = Connect(db);
        const std::string path = Path(file);
        CreateProtocolFile(*conn, path, docs, false, ProtocolExportOptions{});
        return path;
    }
    // Accepts the file into db: "" when accepted, else the refusal's keyword; the list it left.
    std::string Accept(const std::string& path, const std::string& db, protocol_accept::MemoryResultList* list = nullptr,
                       protocol_accept::ImportObserver* observer = nullptr) {
        auto conn = Connect(db);
        protocol_accept::MemoryResultList own;
        protocol_accept::MemoryResultList& rows = list ? *list : own;
        CFile file(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        try {
            protocol_accept::ImportProtocolFile(*conn, rows, file, observer);
        } catch (const protocol_accept::Refusal& e) {
            file.Close();
            return e.what();
        }
        file.Close();
        return "";
    }

    // Closes db at day as user 7 through a session of its own; the name of the archive it left.
    std::string Close(const std::string& db, const SYSTEMTIME& day, ClosingStatus* status = nullptr) {
        const std::set<std::string> before = Names();
        pqxx::connection* session = nullptr;
        OpenDatabaseConnection(&session, m_env->Host().c_str(), db.c_str(), m_first.get(), 0);
        struct Owner {
            pqxx::connection*& conn;
            ~Owner() { delete conn; }
        } owner{session};
        ClosePeriod(&session, m_env->Host().c_str(), db.c_str(), 7, day, status);
        std::string archive;
        for (const auto& name : Names())
            if (!before.count(name) && name.compare(0, db.size() + 1, db + " ") == 0) archive = name;
        return archive;
    }
    std::set<std::string> Names() const {
        const auto lines = Lines("postgres", "SELECT datname FROM pg_database");
        return std::set<std::string>(lines.begin(), lines.end());
    }

    // Archives db under file "<stem>.sql.gz" and restores it: the restored database's name, stem.
    void ArchiveAndRestore(const std::string& db, const std::string& stem) {
        ArchiveDatabase(m_tools, nullptr, db, Path(stem + ".sql"), m_first.get(), nullptr);
        ArchiveRestore restore(m_tools, Path(stem + ".sql.gz"), m_first.get(), m_second.get());
        ASSERT_EQ(restore.DatabaseName(), stem);
        restore.Prepare();
        restore.Load(nullptr);
        ASSERT_TRUE(restore.Done());
    }

    std::unique_ptr<dbmainttest::MaintenanceEnv> m_env;
    std::unique_ptr<CTextScrambler> m_first, m_second;
    ToolContext m_tools;
    std::string m_prefix;
};

}  // namespace yeartest
