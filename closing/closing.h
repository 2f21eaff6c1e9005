// The closing engine (closing/): uses server/, common/, platform/win and libpqxx; no window
// code.
//
// The annual period closing of a company database: a fresh database is built from the schema
// script, whatever is still open or still needed at the closing date is carried into it, and
// the names are swapped, so the company keeps its database name and the old data stay on the
// server under an archive name. No window code here.
#pragma once
#include "platform/win/wintypes.h"

#include <pqxx/pqxx>

#include <cstdint>
#include <stdexcept>
#include <string>

class COleDateTime;

// Where the closing reports which group of tables it is working on. Texts are UTF-8.
class ClosingStatus {
public:
    virtual ~ClosingStatus() = default;
    virtual void SetStatusText(const std::string& utf8) = 0;
};

// The closing will not start, or stops before anything is kept, for a reason the user can act
// on (another client connected, a table locked, stock not valued). The text is UTF-8 and meant
// for the user as it is.
class ClosingRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Closes database `database` (raw UTF-8 name) at closingDate (the closing day, 23:59:59).
// ppConnection holds the session's open connection to it; on return the new database carries
// the name, the old one is kept under ArchiveName(...), both accept connections, and
// *ppConnection is null (the caller reconnects). userCode goes into the opening stock
// receipts. ClosingRefused before anything is changed when another client is connected to
// the database, when a table stays locked, when stock left a stock after the last
// consumption-price run, or when another session keeps a lock on the template or the company's
// database past the lock time-out (the text names the database and who holds it; the company
// keeps its name and its data). New connections to the database are refused for the whole run and
// allowed again on every way out. Other failures are thrown: libpqxx exceptions, other std::exception, CMemoryException,
// and the integers -1 (bad arguments) and 1 (no server connection for the swap);
// std::length_error, before anything is done, for a name too long to archive. A failure
// drops the new database and lets the old one accept connections again; *ppConnection stays
// open when the failure came before the old database was released.
void ClosePeriod(pqxx::connection** ppConnection, const char* server, const char* database, int32_t userCode,
                 const SYSTEMTIME& closingDate, ClosingStatus* status);

// "<database> dd.mm.yyyy-hh_mm_ss": the name the old database keeps.
std::string ArchiveName(const std::string& database, const COleDateTime& moment);
