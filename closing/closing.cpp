#include "closing/closing.h"

#include "closing/closing_context.h"

#include "app/server_backend.h"
#include "app/server_settings.h"
#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "common/oledatetime.h"
#include "common/resbuf.h"
#include "common/scrambler.h"

#include <exception>
#include <stdexcept>
#include <memory>

using namespace closing;

namespace {

constexpr size_t kMaxDatabaseName = 63;     // bytes; the server's limit
constexpr size_t kArchiveSuffixLength = 20;  // " dd.mm.yyyy-hh_mm_ss"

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

// After a failure: the old database accepts connections again and the new one goes. Every
// statement is tried even when one before it fails, so one refusal does not leave the old
// database closed to its users.
void CleanUp(const char* server, CTextScrambler* scrambler, const std::string& company, const std::string& temp) {
    std::unique_ptr<pqxx::connection> conn = ServerConnection(server, scrambler);
    if (!conn) throw -1;
    for (const std::string& sql : {AllowConnections(company, true), AllowConnections(temp, true),
                                   "DROP DATABASE " + SqlQuoteIdent(temp) + ";"}) {
        try {
            pqxx::nontransaction t(*conn);
            t.exec(sql);
        } catch (const std::exception&) {
        }
    }
}

void RunPhases(ClosingContext& ctx) {
    ctx.articleStockQty = NewArray(sizeof(ArticleStockQty), CompareStrThenStrAt17);
    ctx.stockBalance = NewArray(sizeof(StockBalance), CompareStrThenStrAt13);
    CarryJournal(ctx);
    CarryStockReceipts(ctx);
    ctx.openDocuments = NewArray(sizeof(OpenDocument), CompareUIntThenStrAt4);
    ctx.paidDocuments = NewArray(sizeof(OpenDocument), CompareUIntThenStrAt4);
    ctx.carriedEntries = NewArray(sizeof(EntryKey), CompareUIntThenUIntAt4);
    ctx.bankPayments = NewArray(sizeof(CurrencyBalance), CompareCountedString);
    CarryVendors(ctx);
    CarryUnallocatedPayments(ctx);
    CarryPurchases(ctx);
    ctx.bankReceipts = NewArray(sizeof(CurrencyBalance), CompareCountedString);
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
    CarryOverBalances(*ctx.source, *ctx.target, ctx.closingDate, *ctx.carriedEntries, *ctx.articleStockQty,
                      *ctx.bankReceipts, *ctx.bankPayments, ctx.status);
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
    if (company.size() + kArchiveSuffixLength > kMaxDatabaseName)
        throw std::length_error("Името на базата данни е твърде дълго, за да се запази под архивно име.");

    // The new database, under the first free temporary name.
    std::string temp = company + ".tmp";
    {
        pqxx::nontransaction t(**ppConnection);
        for (long n = 1; DatabaseExists(t, temp); ++n) FormatString(temp, "%s%ld.tmp", company.c_str(), n);
        t.exec("CREATE DATABASE " + SqlQuoteIdent(temp) + " ENCODING = 'UNICODE';");
    }

    std::unique_ptr<CTextScrambler> scrambler(NewFirstScrambler());
    std::unique_ptr<pqxx::work> source;
    std::unique_ptr<pqxx::connection> targetConn;
    std::unique_ptr<pqxx::work> target;
    try {
        // Readers go on; writers wait until the data are copied.
        source.reset(new pqxx::work(**ppConnection));
        const pqxx::result tables = source->exec(
            "SELECT table_name FROM information_schema.tables WHERE table_schema='public' AND table_type='BASE TABLE' "
            "ORDER BY table_name;");
        for (const auto& row : tables)
            source->exec("LOCK TABLE " + SqlQuoteIdent(row["table_name"].c_str()) + " IN SHARE MODE;");
        pqxx::connection* raw = nullptr;
        OpenDatabaseConnection(&raw, server, temp.c_str(), scrambler.get(), 0);
        targetConn.reset(raw);
        target.reset(new pqxx::work(*targetConn));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        target.reset();
        targetConn.reset();
        source.reset();
        // The empty new database is of no use to anyone.
        try {
            CleanUp(server, scrambler.get(), company, temp);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }

    // New connections are refused from here on (best effort).
    try {
        std::unique_ptr<pqxx::connection> conn = ServerConnection(server, scrambler.get());
        if (conn) {
            pqxx::nontransaction t(*conn);
            t.exec(AllowConnections(company, false));
            t.exec(AllowConnections(temp, false));
        }
    } catch (...) {
    }

    std::unique_ptr<pqxx::connection> swapConn;
    std::unique_ptr<pqxx::work> swap;
    try {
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

        swapConn = ServerConnection(server, scrambler.get());
        if (!swapConn) throw 1;
        swap.reset(new pqxx::work(*swapConn));
        swap->exec("ALTER DATABASE " + SqlQuoteIdent(company) + " RENAME TO " + SqlQuoteIdent(archive) + ";");
        swap->exec("ALTER DATABASE " + SqlQuoteIdent(temp) + " RENAME TO " + SqlQuoteIdent(company) + ";");
        swap->exec(AllowConnections(company, true));
        swap->exec(AllowConnections(archive, true));
        swap->commit();
        swap.reset();
        swapConn.reset();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        swap.reset();
        swapConn.reset();
        target.reset();
        targetConn.reset();
        try {
            CleanUp(server, scrambler.get(), company, temp);
        } catch (...) {
            source.reset();
            throw;
        }
        source.reset();
        std::rethrow_exception(failure);
    }
}
