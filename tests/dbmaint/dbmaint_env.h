// Shared set-up of the maintenance tests: the backend's settings on the test server, a private
// application-data folder (the work folder lives there), PostgreSQL 15's tools first on PATH,
// seeded company databases and a comparison of two databases' contents.
#pragma once
#include "dbmaint/tools.h"
#include "tests/server/backend_test_env.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dbmainttest {

using namespace backendtest;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline bool DatabaseExists(const std::string& name) {
    pqxx::connection c(testsupport::ConnStringFor("postgres"));
    pqxx::nontransaction t(c);
    return !t.exec("SELECT 1 FROM pg_database WHERE datname=" + t.quote(name)).empty();
}

// Databases a test creates under names of its own; DropAll removes them (quietly) at the end.
class ScratchDatabases {
public:
    std::string Name(const std::string& stem) {
        std::string name = stem + std::to_string(::getpid() % 100000) + "_" + std::to_string(++m_counter);
        m_names.push_back(name);
        return name;
    }
    void Add(const std::string& name) { m_names.push_back(name); }
    void DropAll() {
        for (const auto& db : m_names) DropDatabaseQuietly(db);
    }

private:
    std::vector<std::string> m_names;
    int m_counter = 0;
};

// Environment of one test: settings, folders, PATH; restored afterwards.
class MaintenanceEnv {
public:
    MaintenanceEnv() {
        m_server.reset(new ServerEnv);
        char tmpl[] = "/tmp/zmt-dm.XXXXXX";
        m_home = mkdtemp(tmpl);
        SaveEnv("XDG_DATA_HOME");
        SaveEnv("PATH");
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        std::string path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", ("/usr/lib/postgresql/15/bin:" + path).c_str(), 1);
    }
    ~MaintenanceEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    const std::string& Host() const { return m_server->m_host; }
    std::string WorkFolder() const { return m_home + "/TavikPro"; }
    std::string Home() const { return m_home; }
    // Files left in the work folder.
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(WorkFolder(), ec)) out.push_back(e.path().filename());
        return out;
    }

private:
    void SaveEnv(const char* name) {
        const char* v = getenv(name);
        m_saved.push_back({name, {v != nullptr, v ? v : ""}});
    }
    std::unique_ptr<ServerEnv> m_server;
    std::string m_home;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

// A company database with the initial data, the administrator and a few rows of awkward text.
inline void SeedCompany(const std::string& name) {
    testsupport::CreateCompanyDatabase(name);
    pqxx::connection c(testsupport::ServiceConnStringFor(name));
    pqxx::work t(c);
    InsertDefaultAdmin(&t);
    testsupport::RunScriptResource(t, testsupport::kInitialDataScriptId);
    t.exec("INSERT INTO users (usercode, username, spassword, name, userposition, fullname) VALUES "
           "(201, 'о''Брайън', 'x', 'back\\slash \"q\"', 2, E'tab\\there\\nnew line'), "
           "(202, 'Иван', NULL, NULL, 2, '')");
    t.exec("INSERT INTO user_menus (menu_id, user_id) SELECT id, 201 FROM menus WHERE id IN (11, 12, 31)");
    t.exec("INSERT INTO log_hist (query_comment, table_name) VALUES ('първи', 'users'), ('втори', 'menus')");
    t.commit();
}

// Per table of the public schema: row count and a digest of the rows.
inline std::vector<std::string> ContentDigest(const std::string& db) {
    pqxx::connection c(testsupport::ServiceConnStringFor(db));
    pqxx::nontransaction t(c);
    std::vector<std::string> out;
    auto tables = t.exec(
        "SELECT table_name FROM information_schema.tables WHERE table_schema='public' AND "
        "table_type='BASE TABLE' ORDER BY table_name");
    for (const auto& row : tables) {
        const std::string table = row[0].as<std::string>();
        auto r = t.exec("SELECT count(*), coalesce(md5(string_agg(x::text, '|' ORDER BY x::text)), '') FROM " +
                        t.quote_name(table) + " x");
        out.push_back(table + ":" + r[0][0].as<std::string>() + ":" + r[0][1].as<std::string>());
    }
    return out;
}

// Every table of public in one digest, taken by the server in one statement: cheap enough to
// take of every database a test wants to see unchanged, before and after.
inline std::string DatabaseDigest(const std::string& db) {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    return t.exec("SELECT count(*) || ':' || coalesce(md5(string_agg(c.relname || '=' || (xpath('/row/d/text()', "
                  "query_to_xml(format('SELECT count(*) || md5(coalesce(string_agg(x::text, %L ORDER BY x::text), "
                  "%L)) AS d FROM public.%I x', '|', '', c.relname), false, true, '')))[1]::text, ',' ORDER BY "
                  "c.relname)), '') FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                  "'public' AND c.relkind = 'r'")[0][0]
        .as<std::string>();
}

// The databases a test watches, each with its digest ("" when it is gone).
inline std::vector<std::string> Snapshot(const std::vector<std::string>& dbs) {
    std::vector<std::string> out;
    for (const auto& db : dbs) out.push_back(db + "=" + (DatabaseExists(db) ? DatabaseDigest(db) : std::string()));
    return out;
}

inline long RowCount(const std::string& db, const std::string& table) {
    pqxx::connection c(testsupport::ServiceConnStringFor(db));
    pqxx::nontransaction t(c);
    return t.exec("SELECT count(*) FROM " + t.quote_name(table))[0][0].as<long>();
}

inline bool HasUserMenusForeignKey(const std::string& db) {
    pqxx::connection c(testsupport::ServiceConnStringFor(db));
    pqxx::nontransaction t(c);
    return !t.exec("SELECT 1 FROM pg_constraint WHERE conname='user_menus_users_fk'").empty();
}

}  // namespace dbmainttest
