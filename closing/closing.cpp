#include "closing/closing.h"

#include "closing/closing_context.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/oledatetime.h"
#include "common/resbuf.h"
#include "common/scrambler.h"
#include "server/server_backend.h"
#include "server/server_settings.h"
#include "server/unfinished_closing.h"

#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using namespace closing;

namespace {

// How long a table lock may be waited for before the closing gives up.
const char kLockTimeout[] = "10s";

bool DatabaseExists(pqxx::transaction_base& t, const std::string& name) {
    return !t.exec("SELECT 1 FROM pg_database WHERE datname = " + Lit(name) + ";").empty();
}

std::string AllowConnections(const std::string& name, bool allow) {
    // The owner may switch this; pg_database itself is only writable by a superuser.
    return "ALTER DATABASE " + SqlQuoteIdent(name) + " WITH ALLOW_CONNECTIONS " + (allow ? "true" : "false") + ";";
}

std::unique_ptr<pqxx::connection> ServerConnection(const char* server, CTextScrambler* scrambler) {
    pqxx::connection* raw = nullptr;
    OpenDatabaseConnection(&raw, server, nullptr, scrambler, 1);
    return std::unique_ptr<pqxx::connection>(raw);
}

// Who else is connected to the database, as "role (address, program)" lines.
std::string OtherClients(pqxx::transaction_base& t, const std::string& name, int ownPid) {
    std::string who;
    for (const auto& row : t.exec(
             "SELECT usename,COALESCE(host(client_addr),'?'),COALESCE(application_name,'') FROM pg_stat_activity "
             "WHERE datname=" + Lit(name) + " AND pid<>" + std::to_string(ownPid) +
             // Sessions of other roles show no backend type; server workers have no role.
             " AND (backend_type='client backend' OR (backend_type IS NULL AND usesysid IS NOT NULL)) ORDER BY pid;")) {
        who += "\n" + Text(row[0]) + " (" + Text(row[1]);
        if (!Text(row[2]).empty()) who += ", " + Text(row[2]);
        who += ")";
    }
    return who;
}

// Who holds a lock on database `name`, as "role (address, program) в \"database\"" lines.
std::string LockHolders(pqxx::transaction_base& t, const std::string& name) {
    std::string who;
    for (const auto& row : t.exec(
             "SELECT a.usename,COALESCE(host(a.client_addr),'?'),COALESCE(a.application_name,''),"
             "COALESCE(a.datname,'') FROM pg_locks l JOIN pg_stat_activity a ON a.pid=l.pid WHERE l.locktype='object' "
             "AND l.classid='pg_database'::regclass AND l.granted AND l.pid<>pg_backend_pid() AND l.objid=(SELECT oid "
             "FROM pg_database WHERE datname=" + Lit(name) + ") ORDER BY a.pid;")) {
        who += "\n" + Text(row[0]) + " (" + Text(row[1]);
        if (!Text(row[2]).empty()) who += ", " + Text(row[2]);
        who += "), свързан към \"" + Text(row[3]) + "\"";
    }
    return who;
}

// The text for a database whose lock another session kept longer than the lock time-out.
std::string DatabaseLocked(pqxx::transaction_base& t, const std::string& name, const char* outcome) {
    std::string who;
    try {
        who = LockHolders(t, name);
    } catch (const std::exception&) {
    }
    return "Базата данни \"" + name + "\" е заключена от друг клиент" + (who.empty() ? "." : ":" + who) + "\n" +
           outcome + " Опитайте отново, когато той завърши.";
}

// A random OID for the new database, above those the server hands out itself for a long time
// and free among the databases; the run records it before it creates the database.
unsigned long ChooseDatabaseOid(pqxx::transaction_base& t) {
    std::random_device random;
    for (;;) {
        const unsigned long oid = 0x10000000ul + random() % 0x60000000ul;
        if (t.exec("SELECT 1 FROM pg_database WHERE oid=" + std::to_string(oid) + ";").empty()) return oid;
    }
}

// After a failure: the new database goes and the old one accepts connections again. Every
// step is tried even when one before it fails, so one refusal does not leave the old database
// closed to its users; the mark stays while the new database may exist (`unsure`: the
// connection was lost while the server created it), and the next login repairs what is left.
void CleanUp(pqxx::connection* guard, const char* server, CTextScrambler* scrambler, const std::string& company,
             const std::string& temp, bool unsure) {
    std::unique_ptr<pqxx::connection> fresh;
    if (!guard || !guard->is_open()) {
        fresh = ServerConnection(server, scrambler);
        if (!fresh) throw -1;
        guard = fresh.get();
    }
    auto tryExec = [&](const std::string& sql) {
        try {
            pqxx::nontransaction t(*guard);
            t.exec(sql);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    const bool dropped = temp.empty() || tryExec("DROP DATABASE IF EXISTS " + SqlQuoteIdent(temp) + ";");
    tryExec(AllowConnections(company, true));
    if (dropped && !unsure) tryExec(UnmarkClosingStatement(company));
}

// The comment the company's database carries, or "" for none.
std::string CommentOf(pqxx::transaction_base& t, const std::string& name) {
    const pqxx::result r =
        t.exec("SELECT shobj_description(oid,'pg_database') FROM pg_database WHERE datname=" + Lit(name) + ";");
    return r.empty() ? std::string() : Text(r[0][0]);
}

// Takes the locks that keep writers out until the data are copied; a lock another transaction
// holds is waited for only so long.
void LockTables(pqxx::transaction_base& source) {
    source.exec(std::string("SET LOCAL lock_timeout = '") + kLockTimeout + "';");
    const pqxx::result tables = source.exec(
        "SELECT table_name FROM information_schema.tables WHERE table_schema='public' AND table_type='BASE TABLE' "
        "ORDER BY table_name;");
    for (const auto& row : tables) {
        try {
            source.exec("LOCK TABLE " + SqlQuoteIdent(row["table_name"].c_str()) + " IN SHARE MODE;");
        } catch (const pqxx::sql_error& e) {
            if (e.sqlstate() != "55P03") throw;
            throw ClosingRefused(std::string("Таблица \"") + row["table_name"].c_str() +
                                 "\" е заключена от незавършена транзакция на друг клиент. Приключването не е "
                                 "започнало; опитайте отново, когато тя завърши.");
        }
    }
}

void RunPhases(ClosingContext& ctx) {
    CheckStockValued(ctx);
    CarryJournal(ctx);
    CarryStockReceipts(ctx);
    CarryVendors(ctx);
    CarryUnallocatedPayments(ctx);
    CarryPurchases(ctx);
    CarryCustomers(ctx);
    CarryUnallocatedReceipts(ctx);
    CarryInvoices(ctx);
    CarryTransferNotes(ctx);
    CarryRequests(ctx);
    CarryActs(ctx);
    CarryDayReports(ctx);
    CarryOrders(ctx);
    CarryProduction(ctx);
    WriteOpeningStock(ctx);
    CarryOverBalances(ctx);
}

}  // namespace

std::string ArchiveName(const std::string& database, const COleDateTime& moment) {
    std::string name;
    FormatString(name, "%s %s", database.c_str(), moment.Format("%d.%m.%Y-%H_%M_%S").GetString());
    return name;
}

void ClosePeriod(pqxx::connection** ppConnection, const char* server, const char* database, int32_t userCode,
                 const SYSTEMTIME& closingDate, ClosingStatus* status) {
    if (!ppConnection || !*ppConnection || !server || !database) throw -1;
    const std::string company = database;
    // The server cuts longer names silently: the archive name, the longest one used, must fit.
    if (company.size() > kMaxDatabaseNameBytes)
        throw std::length_error("Името на базата данни е твърде дълго, за да се запази под архивно име.");

    std::unique_ptr<CTextScrambler> scrambler(NewFirstScrambler());
    // A server connection kept for the whole run: it refuses and allows connections, swaps the
    // names, and while it lives the marks below say that this closing is still running.
    std::unique_ptr<pqxx::connection> guard = ServerConnection(server, scrambler.get());
    if (!guard) throw -1;
    {
        // The lock tells a repair that this closing is alive; it ends with the connection.
        pqxx::nontransaction t(*guard);
        t.exec("SELECT pg_advisory_lock_shared(" + ClosingLockArguments(company) + ");");
        // Creating, renaming and dropping a database wait for whoever holds a lock on it: only
        // so long, so the company is never left offline behind somebody's open transaction.
        t.exec(std::string("SET lock_timeout = '") + kLockTimeout + "';");
    }
    {
        // New connections are kept out from before the check for other clients to the end.
        pqxx::work t(*guard);
        t.exec(AllowConnections(company, false) + MarkClosingStatement(company));
        t.commit();
    }

    std::string temp;
    bool unsure = false;
    std::unique_ptr<pqxx::work> source;
    std::unique_ptr<pqxx::connection> targetConn;
    std::unique_ptr<pqxx::work> target;
    std::unique_ptr<pqxx::work> swap;
    try {
        {
            pqxx::nontransaction t(**ppConnection);
            const std::string others = OtherClients(t, company, (*ppConnection)->backendpid());
            if (!others.empty())
                throw ClosingRefused("Към базата данни са свързани други клиенти:" + others +
                                     "\nПриключването не е започнало. Затворете програмата на тези работни места и "
                                     "опитайте отново.");
        }
        {
            // The new database, under the first free temporary name, recorded in the mark before
            // it is created: a run killed while the server creates it is repaired like any other.
            // It is created on the connection that holds the run's lock, so no repair takes it
            // for finished before the server is done, and from template0, which nobody can be
            // connected to. Only a database this run created is ever dropped.
            // The mark names it by its OID too, chosen here, so that a repair never takes a
            // database of that name that somebody else made for this run's.
            long n = 0;
            pqxx::nontransaction g(*guard);
            while (DatabaseExists(g, TemporaryClosingName(company, n))) ++n;
            const unsigned long oid = ChooseDatabaseOid(g);
            g.exec(MarkClosingStatement(company, n, oid));
            try {
                g.exec("CREATE DATABASE " + SqlQuoteIdent(TemporaryClosingName(company, n)) +
                       " TEMPLATE template0 ENCODING = 'UNICODE' OID = " + std::to_string(oid) + ";");
            } catch (const pqxx::sql_error& e) {
                // Refused: nothing was created.
                if (e.sqlstate() == "55P03")
                    throw ClosingRefused(DatabaseLocked(g, "template0", "Приключването не е започнало."));
                throw;
            } catch (...) {
                unsure = true;
                throw;
            }
            temp = TemporaryClosingName(company, n);
        }
        // Readers go on; writers wait until the data are copied.
        source.reset(new pqxx::work(**ppConnection));
        LockTables(*source);
        pqxx::connection* raw = nullptr;
        OpenDatabaseConnection(&raw, server, temp.c_str(), scrambler.get(), 0);
        targetConn.reset(raw);
        target.reset(new pqxx::work(*targetConn));
        {
            pqxx::nontransaction g(*guard);
            g.exec(AllowConnections(temp, false));
        }

        CResourceBuffer schema;
        if (schema.Open(nullptr, 1023, "TEXT") && schema.GetLength() > 0) target->exec(schema.GetText());

        ClosingContext ctx;
        ctx.source = source.get();
        ctx.target = target.get();
        ctx.closingDate = closingDate;
        if (!DateRecToSeconds(closingDate, ctx.closingSeconds)) throw -1;
        FormatDate(closingDate, "%Y-%m-%d 23:59:59", ctx.closingText);
        ctx.nextDayText = SecondsText(ctx.closingSeconds + 1);
        ctx.userCode = userCode;
        ctx.status = status;
        RunPhases(ctx);

        // Release the old database.
        source->commit();
        source.reset();
        delete *ppConnection;
        *ppConnection = nullptr;

        COleDateTime now = COleDateTime::GetCurrentTime();
        std::string archive = ArchiveName(company, now);
        while (DatabaseExists(*target, archive)) {
            now += COleDateTimeSpan(0, 0, 0, 1);
            archive = ArchiveName(company, now);
        }

        target->commit();
        target.reset();
        targetConn.reset();

        // The renames, the allowed connections and the removed mark take effect together. The
        // company's comment stays on the archive and goes with the name to the new database.
        swap.reset(new pqxx::work(*guard));
        const std::string comment = CommentOf(*swap, company);
        std::string renaming = company;
        try {
            swap->exec("ALTER DATABASE " + SqlQuoteIdent(company) + " RENAME TO " + SqlQuoteIdent(archive) + ";");
            renaming = temp;
            swap->exec("ALTER DATABASE " + SqlQuoteIdent(temp) + " RENAME TO " + SqlQuoteIdent(company) + ";");
        } catch (const pqxx::sql_error& e) {
            if (e.sqlstate() != "55P03") throw;
            swap.reset();  // nothing renamed
            pqxx::nontransaction t(*guard);
            throw ClosingRefused(DatabaseLocked(t, renaming,
                                                "Приключването е прекратено: базата данни е непроменена под името си."));
        }
        swap->exec(AllowConnections(company, true) + AllowConnections(archive, true) + UnmarkClosingStatement(archive));
        if (!comment.empty()) swap->exec("COMMENT ON DATABASE " + SqlQuoteIdent(company) + " IS " + Lit(comment) + ";");
        swap->commit();
        swap.reset();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        swap.reset();
        target.reset();
        targetConn.reset();
        try {
            CleanUp(guard.get(), server, scrambler.get(), company, temp, unsure);
        } catch (...) {
            source.reset();
            throw;
        }
        source.reset();
        std::rethrow_exception(failure);
    }
}
