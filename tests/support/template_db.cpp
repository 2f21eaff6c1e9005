#include "tests/support/template_db.h"

#include "common/codepage.h"
#include "platform/win/resource.h"
#include "tests/support/pg_fixture.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace testsupport {

const char* const kServiceRole = "tavik_admin";

namespace {

// Server-wide advisory lock key under which roles and the template are set up.
constexpr long kTemplateLockKey = 0x5A4D5431;

std::uint64_t Fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(std::uint64_t v, int digits) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(buf + 16 - digits);
}

// Runs with the advisory lock held.
void EnsureRolesLocked(pqxx::transaction_base& tx) {
    for (const char* group : {"Select", "Clients"}) {
        if (tx.exec("SELECT 1 FROM pg_roles WHERE rolname=" + tx.quote(group)).empty())
            tx.exec("CREATE ROLE " + tx.quote_name(group) + " NOLOGIN");
    }
    const std::string verb =
        tx.exec("SELECT 1 FROM pg_roles WHERE rolname=" + tx.quote(kServiceRole)).empty() ? "CREATE" : "ALTER";
    tx.exec(verb + " ROLE " + tx.quote_name(kServiceRole) + " WITH LOGIN CREATEDB PASSWORD " +
            tx.quote(ServicePassword()));
}

class AdvisoryLock {
public:
    explicit AdvisoryLock(pqxx::transaction_base& tx) : m_tx(tx) {
        m_tx.exec("SELECT pg_advisory_lock(" + std::to_string(kTemplateLockKey) + ")");
    }
    ~AdvisoryLock() {
        try {
            m_tx.exec("SELECT pg_advisory_unlock(" + std::to_string(kTemplateLockKey) + ")");
        } catch (...) {
            // The lock goes with the session anyway.
        }
    }

private:
    pqxx::transaction_base& m_tx;
};

std::mutex g_mutex;
bool g_rolesReady = false;
bool g_templateReady = false;

}  // namespace

std::string ServicePassword() { return "zmt" + Hex(Fnv1a("service:" + ServerConnString()), 16); }

std::string ServiceConnStringFor(const std::string& dbname) {
    // libpq takes the last of repeated keywords.
    return ServerConnString() + " user=" + ConnStrQuote(kServiceRole) +
           " password=" + ConnStrQuote(ServicePassword()) + " dbname=" + ConnStrQuote(dbname) +
           " client_encoding=UTF8 options='-c standard_conforming_strings=on -c DateStyle=ISO,YMD'";
}

std::string ScriptResource(unsigned id) {
    const win::ResourceEntry* e = win::FindResourceEntry("TEXT", id);
    if (!e) throw std::runtime_error("resource TEXT " + std::to_string(id) + " is missing");
    if (e->size == 0) throw std::runtime_error("resource TEXT " + std::to_string(id) + " is empty");
    return std::string(reinterpret_cast<const char*>(e->data), e->size);
}

void RunScriptResource(pqxx::transaction_base& tx, unsigned id) { tx.exec(ScriptResource(id)); }

void EnsureServiceRoles() {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_rolesReady) return;
    pqxx::connection c(ServerConnString());
    pqxx::nontransaction tx(c);
    AdvisoryLock lock(tx);
    EnsureRolesLocked(tx);
    g_rolesReady = true;
}

std::string CompanyTemplateName() {
    // Named after the script, so a changed script never reuses an old template.
    return "zmt_company_tpl_" + Hex(Fnv1a(ScriptResource(kSchemaScriptId)), 12);
}

void EnsureCompanyTemplate() {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_templateReady) return;
    const std::string name = CompanyTemplateName();
    const std::string building = name + "_build";

    pqxx::connection su(ServerConnString());
    pqxx::nontransaction tx(su);
    AdvisoryLock lock(tx);
    EnsureRolesLocked(tx);
    g_rolesReady = true;

    // The template gets its final name only once the script has been committed in it, so an
    // existing template is a complete one; a leftover build of a crashed run is thrown away.
    if (tx.exec("SELECT 1 FROM pg_database WHERE datname=" + tx.quote(name)).empty()) {
        tx.exec("DROP DATABASE IF EXISTS " + tx.quote_name(building) + " WITH (FORCE)");
        {
            pqxx::connection svc(ServiceConnStringFor("postgres"));
            pqxx::nontransaction create(svc);
            create.exec("CREATE DATABASE " + create.quote_name(building) + " ENCODING = 'UNICODE'");
        }
        {
            pqxx::connection db(ServiceConnStringFor(building));
            pqxx::work work(db);
            RunScriptResource(work, kSchemaScriptId);
            work.commit();
        }
        tx.exec("ALTER DATABASE " + tx.quote_name(building) + " RENAME TO " + tx.quote_name(name));
    }
    // Nobody may connect to it: a connection would make CREATE DATABASE ... TEMPLATE fail.
    // Altered only once, so copies other processes are making meanwhile are left alone.
    if (!tx.exec("SELECT 1 FROM pg_database WHERE datname=" + tx.quote(name) +
                 " AND NOT (datistemplate AND NOT datallowconn)")
             .empty())
        tx.exec("ALTER DATABASE " + tx.quote_name(name) + " WITH IS_TEMPLATE true ALLOW_CONNECTIONS false");
    g_templateReady = true;
}

void CreateCompanyDatabase(const std::string& name) {
    EnsureCompanyTemplate();
    pqxx::connection svc(ServiceConnStringFor("postgres"));
    pqxx::nontransaction tx(svc);
    tx.exec("CREATE DATABASE " + tx.quote_name(name) + " TEMPLATE " + tx.quote_name(CompanyTemplateName()));
}

void CompanyDatabaseTest::SetUp() {
    ZMT_REQUIRE_PG();
    m_dbName = UniqueDatabaseName();
    CreateCompanyDatabase(m_dbName);
    m_connString = ServiceConnStringFor(m_dbName);
}

void CompanyDatabaseTest::TearDown() {
    if (!m_dbName.empty()) DropDatabase(m_dbName);
}

void CompanyConnectionTest::SetUp() {
    CompanyDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_conn = std::make_unique<pqxx::connection>(m_connString);
}

void CompanyConnectionTest::TearDown() {
    m_conn.reset();
    CompanyDatabaseTest::TearDown();
}

}  // namespace testsupport
