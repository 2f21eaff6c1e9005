// A fresh company database, a protocol file in a temporary folder, and the importer run on it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include <pqxx/pqxx>

#include "platform/win/file.h"
#include "protocol_accept/importer.h"
#include "tests/support/oldformat_builder.h"
#include "tests/support/template_db.h"

namespace accepttest {

using protocol_accept::MemoryResultList;
using testsupport::OldFormatBuilder;

// Every row of every table of the company schema as text, per table: the oracle of what a run
// may not touch.
inline std::map<std::string, std::multiset<std::string>> Snapshot(pqxx::connection_base& c) {
    pqxx::work tx(c);
    std::map<std::string, std::multiset<std::string>> out;
    for (const auto& t : tx.exec("SELECT tablename FROM pg_tables WHERE schemaname = 'public'")) {
        auto& rows = out[t[0].c_str()];
        for (const auto& r : tx.exec(std::string("SELECT t::text FROM ") + tx.quote_name(t[0].c_str()) + " AS t"))
            rows.insert(r[0].c_str());
    }
    return out;
}

class Observer : public protocol_accept::ImportObserver {
public:
    void OnStep(int step, int16_t) override { lastStep = step; }
    void OnCashCustomerWarning(const std::string& text) override { warnings.push_back(text); }
    int lastStep = -1;
    std::vector<std::string> warnings;
};

class AcceptTest : public testsupport::CompanyConnectionTest {
protected:
    void SetUp() override {
        CompanyConnectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char tmpl[] = "/tmp/accept-test.XXXXXX";
        const char* dir = mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        m_dir = dir;
        m_path = m_dir + "/p.zmt";
    }
    void TearDown() override {
        if (!m_dir.empty()) {
            std::string cmd = "rm -rf '" + m_dir + "'";
            if (std::system(cmd.c_str()) != 0) {}
        }
        CompanyConnectionTest::TearDown();
    }

    // Writes the protocol and accepts it; the exception of the run, if any, is rethrown.
    void Accept(const OldFormatBuilder& protocol) {
        protocol.Write(m_path);
        AcceptFile();
    }
    void AcceptFile() {
        CFile file(m_path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary);
        protocol_accept::ImportProtocolFile(*m_conn, m_list, file, &m_observer);
        file.Close();
    }
    // The keyword of a refusal ("" when the run succeeded); other exceptions pass.
    std::string Refusal(const OldFormatBuilder& protocol) {
        try {
            Accept(protocol);
        } catch (const pqxx::sql_error& e) {
            EXPECT_EQ(e.query(), "");
            return e.what();
        }
        return "";
    }

    void Sql(const std::string& sql) {
        pqxx::work tx(*m_conn);
        tx.exec(sql);
        tx.commit();
    }
    long Count(const std::string& table, const std::string& where = "true") {
        pqxx::work tx(*m_conn);
        return tx.exec1("SELECT count(*) FROM " + table + " WHERE " + where)[0].as<long>();
    }
    // From another session, ends the first session of this database that `condition` (on
    // pg_stat_activity) finds, trying for 25 s; `terminated` says whether it did.
    std::thread TerminateWhen(const std::string& condition, std::atomic<bool>& terminated) {
        return std::thread([this, condition, &terminated] {
            pqxx::connection c(m_connString);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
            while (std::chrono::steady_clock::now() < until) {
                pqxx::work tx(c);
                const pqxx::result r = tx.exec(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
                    "pid <> pg_backend_pid() AND " + condition);
                tx.commit();
                if (!r.empty()) {
                    terminated = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    std::string Value(const std::string& sql) {
        pqxx::work tx(*m_conn);
        pqxx::row r = tx.exec1(sql);
        return r[0].is_null() ? "NULL" : r[0].c_str();
    }

    std::string m_dir, m_path;
    MemoryResultList m_list;
    Observer m_observer;
};

}  // namespace accepttest
