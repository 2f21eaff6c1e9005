#include "server/unfinished_closing.h"

#include "common/codepage.h"
#include "common/format.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

// The application name that marks a company database while it is closed; " <n>" follows once
// the temporary name is chosen.
const char kMark[] = "zmt-closing";
// Comments that older versions put on the databases instead.
const char kLegacyPrefix[] = "zmt-closing ";
const char kLegacyCompany[] = "zmt-closing company";
const char kLegacyTemporary[] = "zmt-closing temporary ";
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

bool AllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether an application name is a closing's mark ("zmt-closing", "zmt-closing n" or
// "zmt-closing n oid"), the number of its temporary name (-1 when none was chosen yet) and the
// OID of the database the run creates (0 when the mark names none).
bool ParseMark(const std::string& value, long& n, unsigned long& oid) {
    n = -1;
    oid = 0;
    if (value == kMark) return true;
    const std::string prefix = std::string(kMark) + " ";
    if (!StartsWith(value, prefix)) return false;
    const std::string rest = value.substr(prefix.size());
    const size_t blank = rest.find(' ');
    const std::string digits = rest.substr(0, blank), oidDigits = blank == std::string::npos ? "" : rest.substr(blank + 1);
    if (digits.empty() || digits.size() > 9 || !AllDigits(digits)) return false;
    if (blank != std::string::npos && (oidDigits.empty() || oidDigits.size() > 10 || !AllDigits(oidDigits)))
        return false;
    n = std::strtol(digits.c_str(), nullptr, 10);
    if (!oidDigits.empty()) oid = std::strtoul(oidDigits.c_str(), nullptr, 10);
    return true;
}

// "x.tmp", "x1.tmp", "x2.tmp", ...: the names a closing of x gives its new database.
bool IsTemporaryName(const std::string& name, const std::string& company) {
    if (!StartsWith(name, company) || name.size() < company.size() + 4) return false;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    return AllDigits(name.substr(company.size(), name.size() - company.size() - 4));
}

// Advisory locks belong to the database of the session that takes them, and the closing takes
// its lock on a server connection: look for it in every database.
bool ClosingAlive(pqxx::transaction_base& t, const std::string& company) {
    return !t.exec("SELECT 1 FROM pg_locks WHERE locktype='advisory' AND granted AND objsubid=2 AND classid=" +
                   std::to_string(kLockClass) + " AND objid=" + std::to_string(NameHash(company)) +
                   " AND pid<>pg_backend_pid()")
                .empty();
}

struct Database {
    unsigned long oid = 0;
    bool allowsConnections = false;
    std::string comment, mark;
    bool busy = false, ours = false;
};

// The databases of the server (no templates) as they are now; `only` limits it to one name.
std::map<std::string, Database> ReadDatabases(pqxx::transaction_base& t, const std::string& only = std::string()) {
    std::map<std::string, Database> out;
    for (const auto& row : t.exec(
             "SELECT d.datname,d.oid,d.datallowconn,COALESCE(shobj_description(d.oid,'pg_database'),'') AS comment,"
             "COALESCE((SELECT substr(c,18) FROM pg_db_role_setting s,unnest(s.setconfig) c WHERE s.setdatabase=d.oid "
             "AND s.setrole=current_user::regrole AND c LIKE 'application_name=%' LIMIT 1),'') AS mark,"
             "EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.datname=d.datname) AS busy,"
             "pg_has_role(d.datdba,'MEMBER') AS ours FROM pg_database d WHERE NOT d.datistemplate" +
             (only.empty() ? std::string() : " AND d.datname=" + Literal(only)) + " ORDER BY d.datname;"))
        out[row["datname"].c_str()] = Database{row["oid"].as<unsigned long>(), row["datallowconn"].as<bool>(), row["comment"].c_str(),
                                               row["mark"].c_str(), row["busy"].as<bool>(), row["ours"].as<bool>()};
    return out;
}

void AddLine(std::string& report, const std::string& line) {
    if (!line.empty()) report += (report.empty() ? "" : "\n") + line;
}

std::string Failed(const std::string& name, const pqxx::sql_error& e) {
    return "Базата данни \"" + name + "\" от недовършено приключване не може да бъде оправена: " + e.what();
}

std::string Dropped(const std::string& name) {
    return "Изтрита е временната база данни \"" + name + "\" от недовършено приключване.";
}

std::string Reopened(const std::string& name) {
    return "Базата данни \"" + name + "\" отново приема връзки след недовършено приключване.";
}

// Sessions the dead closing left on it may linger until the server notices.
std::string DropStatement(const std::string& name) { return "DROP DATABASE " + SqlQuoteIdent(name) + " WITH (FORCE);"; }

std::string AllowStatement(const std::string& name) {
    return "ALTER DATABASE " + SqlQuoteIdent(name) + " WITH ALLOW_CONNECTIONS true;";
}

// A company marked by a closing that is gone: its temporary database goes, the company accepts
// connections again, and the mark goes once nothing of the run is left. The temporary database
// is the run's own only when it has the OID the run recorded before creating it; one of that
// name but another OID was made by somebody else and stays.
void RepairMarked(pqxx::transaction_base& t, const std::string& company, const Database& seen, long n,
                  unsigned long oid, std::string& report) {
    const auto now = ReadDatabases(t, company);
    if (now.empty() || now.begin()->second.mark != seen.mark) return;  // a closing ended or began meanwhile
    bool leftovers = false;
    if (n >= 0) {
        const std::string temp = TemporaryClosingName(company, n);
        const auto found = ReadDatabases(t, temp);
        if (temp != company && !found.empty() && found.begin()->second.ours && oid == 0)
            AddLine(report, "Базата данни \"" + temp + "\" не е изтрита: недовършеното приключване на \"" + company +
                                "\" не е записало коя база данни е създало.");
        if (temp != company && !found.empty() && found.begin()->second.ours && oid != 0 &&
            found.begin()->second.oid == oid) {
            try {
                t.exec(DropStatement(temp));
                AddLine(report, Dropped(temp));
            } catch (const pqxx::sql_error& e) {
                leftovers = true;
                AddLine(report, Failed(temp, e));
            }
        }
    }
    try {
        if (!now.begin()->second.allowsConnections) {
            t.exec(AllowStatement(company));
            AddLine(report, Reopened(company));
        }
        if (!leftovers) t.exec(UnmarkClosingStatement(company));
    } catch (const pqxx::sql_error& e) {
        AddLine(report, Failed(company, e));
    }
}

// What older versions left: databases marked by their comments, or a company and its temporary
// database both refusing connections and neither in use.
void RepairLegacy(pqxx::transaction_base& t, const std::map<std::string, Database>& all, std::string& report) {
    for (const auto& [name, db] : all) {
        bool temporary = false;
        std::string company;
        if (db.comment == kLegacyCompany) {
            company = name;
        } else if (StartsWith(db.comment, kLegacyTemporary)) {
            temporary = true;
            company = db.comment.substr(sizeof kLegacyTemporary - 1);
        } else if (!StartsWith(db.comment, kLegacyPrefix) && !db.allowsConnections && db.ours && !db.busy) {
            for (const auto& [other, o] : all) {
                if (o.allowsConnections || !o.ours || o.busy || StartsWith(o.comment, kLegacyPrefix)) continue;
                if (IsTemporaryName(name, other)) temporary = true, company = other;
                if (IsTemporaryName(other, name)) company = name;
            }
        }
        if (company.empty()) continue;  // closed by somebody else for a reason of their own
        long n = 0;
        unsigned long oid = 0;
        if (ParseMark(db.mark, n, oid) || ClosingAlive(t, company)) continue;
        // The list above may be older than a closing that ended meanwhile: act on what the
        // database is now.
        const auto now = ReadDatabases(t, name);
        if (now.empty() || now.begin()->second.comment != db.comment ||
            (!StartsWith(db.comment, kLegacyPrefix) && now.begin()->second.allowsConnections))
            continue;
        try {
            if (temporary) {
                t.exec(DropStatement(name));
                AddLine(report, Dropped(name));
            } else {
                t.exec(AllowStatement(name));
                // The old mark had taken the comment's place.
                if (StartsWith(db.comment, kLegacyPrefix)) t.exec("COMMENT ON DATABASE " + SqlQuoteIdent(name) + " IS NULL;");
                if (!now.begin()->second.allowsConnections) AddLine(report, Reopened(name));
            }
        } catch (const pqxx::sql_error& e) {
            AddLine(report, Failed(name, e));
        }
    }
}

}  // namespace

std::string TemporaryClosingName(const std::string& company, long n) {
    std::string name = company + ".tmp";
    if (n > 0) FormatString(name, "%s%ld.tmp", company.c_str(), n);
    return name;
}

std::string MarkClosingStatement(const std::string& company, long n, unsigned long oid) {
    std::string mark = n < 0 ? std::string(kMark) : std::string(kMark) + " " + std::to_string(n);
    if (n >= 0 && oid != 0) mark += " " + std::to_string(oid);
    return "ALTER ROLE CURRENT_USER IN DATABASE " + SqlQuoteIdent(company) + " SET application_name = " + Literal(mark) +
           ";";
}

std::string UnmarkClosingStatement(const std::string& database) {
    return "ALTER ROLE CURRENT_USER IN DATABASE " + SqlQuoteIdent(database) + " RESET application_name;";
}

std::string ClosingLockArguments(const std::string& company) {
    return std::to_string(kLockClass) + "," + std::to_string(static_cast<int32_t>(NameHash(company)));
}

std::string RepairUnfinishedClosings(pqxx::connection& connection) {
    pqxx::nontransaction t(connection);
    const std::map<std::string, Database> all = ReadDatabases(t);
    std::string report;
    for (const auto& [name, db] : all) {
        long n = 0;
        unsigned long oid = 0;
        if (ParseMark(db.mark, n, oid) && !ClosingAlive(t, name)) RepairMarked(t, name, db, n, oid, report);
    }
    RepairLegacy(t, all, report);
    return report;
}
