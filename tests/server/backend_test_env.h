// Shared set-up of the server and login tests: a private registry folder, server settings that
// point at the test server with a service account whose password this run knows, and a few
// superuser helpers.
#pragma once
#include "common/codepage.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "tests/server/private_registry.h"
#include "tests/support/pg_fixture.h"
#include "tests/support/template_db.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace backendtest {

// The key/value pairs of the superuser connection string.
inline std::map<std::string, std::string> SuperuserParams() {
    std::map<std::string, std::string> out;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(testsupport::ServerConnString().c_str(), &err);
    if (err) PQfreemem(err);
    if (!opts) return out;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val) out[o->keyword] = o->val;
    PQconninfoFree(opts);
    return out;
}

inline std::string ServicePasswordOfRun() { return testsupport::ServicePassword(); }

inline void SuperExec(const std::string& sql, const std::string& db = "postgres") {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    t.exec(sql);
}

inline bool SuperHasRow(const std::string& sql, const std::string& db = "postgres") {
    pqxx::connection c(testsupport::ConnStringFor(db));
    pqxx::nontransaction t(c);
    return !t.exec(sql).empty();
}

// The service role with this run's password, member of "Clients" (as a prepared server has it).
inline void EnsureServiceRole() {
    testsupport::EnsureServiceRoles();
    for (int attempt = 0;; ++attempt) {
        try {
            SuperExec("GRANT \"Clients\" TO tavik_admin");
            return;
        } catch (const pqxx::sql_error&) {
            if (attempt == 2) throw;  // a concurrent grant of another test process
        }
    }
}

inline std::string Literal(std::string text) {
    SqlQuote(text, true);
    return text;
}

inline void DropDatabaseQuietly(const std::string& name) {
    try {
        pqxx::connection c(testsupport::ConnStringFor("postgres"));
        pqxx::nontransaction t(c);
        t.exec("DROP DATABASE IF EXISTS " + t.quote_name(name) + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
}

// A private registry; the local machine's server settings point at the test server under the
// service account tavik_admin with this run's password.
class ServerEnv {
public:
    ServerEnv() {
        auto p = SuperuserParams();
        m_host = p["host"];
        m_port = p.count("port") ? std::stoul(p["port"]) : 5432;
        m_superUser = p["user"];
        m_superPassword = p["password"];
        StoreServerSetting(setting::kPort, static_cast<unsigned long>(m_port));
        StoreServerSetting(setting::kServiceUser, std::string("tavik_admin"));
        StoreServerSecret(setting::kServicePassword, ServicePasswordOfRun());
        EnsureServiceRole();
    }

    PrivateRegistry m_registry;  // made before the constructor stores the settings
    std::string m_host;
    unsigned long m_port = 5432;
    std::string m_superUser;
    std::string m_superPassword;
};

inline std::string UniqueName(const std::string& stem) {
    static int counter = 0;
    return stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

}  // namespace backendtest
