#include "server/unfinished_closing.h"

#include "common/codepage.h"

#include <cstdint>
#include <map>

namespace {

const char kMarkPrefix[] = "zmt-closing ";
const char kCompanyMark[] = "zmt-closing company";
const char kTemporaryMark[] = "zmt-closing temporary ";
constexpr int32_t kLockClass = 0x7A6D7463;  // "zmtc"

std::string Literal(std::string raw) {
    SqlQuote(raw, true);
    return raw;
}

uint32_t NameHash(const std::string& name) {  // FNV-1a
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// "x.tmp", "x1.tmp", "x2.tmp", ...: the names a closing of x gives its new database.
bool IsTemporaryName(const std::string& name, const std::string& company) {
    if (!StartsWith(name, company) || name.size() < company.size() + 4) return false;
    const std::string rest = name.substr(company.size(), name.size() - company.size() - 4);
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    for (char c : rest)
        if (c < '0' || c > '9') return false;
    return true;
}

// Advisory locks belong to the database of the session that takes them, and the closing takes
// its lock on a server connection: look for it in every database.
bool ClosingAlive(pqxx::transaction_base& t, const std::string& company) {
    return !t.exec("SELECT 1 FROM pg_locks WHERE locktype='advisory' AND granted AND objsubid=2 AND classid=" +
                   std::to_string(kLockClass) + " AND objid=" + std::to_string(NameHash(company)) +
                   " AND pid<>pg_backend_pid()")
                .empty();
}

}  // namespace

std::string CompanyClosingMark() { return kCompanyMark; }

std::string TemporaryClosingMark(const std::string& company) { return kTemporaryMark + company; }

std::string ClosingLockArguments(const std::string& company) {
    return std::to_string(kLockClass) + "," + std::to_string(static_cast<int32_t>(NameHash(company)));
}

std::string RepairUnfinishedClosings(pqxx::connection& connection) {
    pqxx::nontransaction t(connection);
    // Marked databases, and databases of ours that refuse connections: older versions left
    // their closings unmarked.
    const pqxx::result rows = t.exec(
        "SELECT d.datname,d.datallowconn,COALESCE(shobj_description(d.oid,'pg_database'),'') AS mark,"
        "EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.datname=d.datname) AS busy FROM pg_database d "
        "WHERE NOT d.datistemplate AND (shobj_description(d.oid,'pg_database') LIKE " +
        Literal(std::string(kMarkPrefix) + "%") + " OR (NOT d.datallowconn AND pg_has_role(d.datdba,'MEMBER'))) "
        "ORDER BY d.datname;");
    std::map<std::string, bool> unmarkedRefusing;  // name -> busy
    for (const auto& row : rows)
        if (!StartsWith(row["mark"].c_str(), kMarkPrefix)) unmarkedRefusing[row["datname"].c_str()] = row["busy"].as<bool>();

    std::string report;
    for (const auto& row : rows) {
        const std::string name = row["datname"].c_str(), mark = row["mark"].c_str();
        bool temporary = false;
        std::string company;
        if (mark == kCompanyMark) {
            company = name;
        } else if (StartsWith(mark, kTemporaryMark)) {
            temporary = true;
            company = mark.substr(sizeof kTemporaryMark - 1);
        } else {
            // An older version's leftovers come in pairs: the company and its temporary database,
            // neither in use.
            if (row["busy"].as<bool>()) continue;
            for (const auto& [other, busy] : unmarkedRefusing) {
                if (!busy && IsTemporaryName(name, other)) temporary = true, company = other;
                if (!busy && IsTemporaryName(other, name)) company = name;
            }
            if (company.empty()) continue;  // closed by somebody else for a reason of their own
        }
        if (ClosingAlive(t, company)) continue;
        // The list above may be older than a closing that ended meanwhile: act on what the
        // database is now.
        const pqxx::result now = t.exec(
            "SELECT datallowconn,COALESCE(shobj_description(oid,'pg_database'),'') AS mark FROM pg_database "
            "WHERE datname=" + Literal(name) + ";");
        const bool unchanged = !now.empty() && now[0]["mark"].c_str() == mark &&
                               (StartsWith(mark, kMarkPrefix) || !now[0]["datallowconn"].as<bool>());
        std::string line;
        if (unchanged) {
            try {
                if (temporary) {
                    // Sessions the dead closing left on it may linger until the server notices.
                    t.exec("DROP DATABASE " + SqlQuoteIdent(name) + " WITH (FORCE);");
                    line = "Изтрита е временната база данни \"" + name + "\" от недовършено приключване.";
                } else {
                    t.exec("ALTER DATABASE " + SqlQuoteIdent(name) + " WITH ALLOW_CONNECTIONS true;");
                    t.exec("COMMENT ON DATABASE " + SqlQuoteIdent(name) + " IS NULL;");
                    if (!now[0]["datallowconn"].as<bool>())
                        line = "Базата данни \"" + name + "\" отново приема връзки след недовършено приключване.";
                }
            } catch (const pqxx::sql_error& e) {
                line = "Базата данни \"" + name + "\" от недовършено приключване не може да бъде оправена: " + e.what();
            }
        }
        if (!line.empty()) report += (report.empty() ? "" : "\n") + line;
    }
    return report;
}
