// The conversion engine (conversion/): uses oldformat/, common/, platform/win and libpqxx; no
// window code.
//
// Conversion of an old company file (.zmd) into an empty company database: every record table
// of the file in a fixed order, the columns the old format lacks derived afterwards, the
// closing stock rebuilt and placeholder users added, all in one read-committed transaction on
// the borrowed connection. The database receives the whole company or nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <pqxx/connection>

class CFile;

// What the conversion tells its caller while it runs. Texts are UTF-8.
class ConvertObserver {
public:
    virtual ~ConvertObserver() = default;
    // Before each table of the order; position is 1-based, out of count.
    virtual void OnTable(int position, int count, int16_t tableId) {}
    // A table with field checks found cut fields or duplicate keys; the conversion goes on.
    virtual void OnDamageReport(const std::string& caption, const std::string& report) {}
    // Any failure, before the exception goes on: the most recently formatted statement (or
    // the emptiness message; or the reason when the failure came before any statement).
    virtual void OnFailure(const std::string& lastStatement) {}
};

struct ConvertOptions {
    // spassword of the placeholder users: 32 lower-case hex digits (LoadPlaceholderDigest).
    std::string placeholderDigest;
};

// The 96 table ids of an old company file, in the order they are converted.
const std::vector<int16_t>& OldCompanySectionOrder();

// Texts of the refusal of a database that already holds data (raised as pqxx::sql_error with
// the first as message and the second as query).
extern const char* const kDatabaseLoadedMessage;
extern const char* const kDatabaseLoadedQuery;
extern const char* const kDatabaseLoadedStatement;  // what OnFailure receives in that case
extern const char* const kFailureCaption;           // "Последен запис при грешката"
// Caption of the report of the texts clipped in a table without a damage report of its own,
// followed by "Таблица N (name)".
extern const char* const kClippedCaption;
// Caption of the list of users whose password is empty (they log in without one), followed by
// "Таблица N (name)".
extern const char* const kEmptyPasswordCaption;
// Caption of the list of user codes the database already held: each moved to a free code with
// every row and right that names it.
extern const char* const kMovedUsersCaption;
// Reasons of the file errors (CFileException, invalidFile) for an empty and a foreign file.
extern const char* const kEmptyFileText;
extern const char* const kForeignFileText;

// file: open for reading (it is never written; a table it lacks reads as empty), at its start.
// An empty or foreign file, and a damaged one (among others a directory entry leading to
// another table's header, a free list into a block in use), throw CFileException.
// Throws what fails (pqxx errors, CFileException, CMemoryException, ...) after
// observer.OnFailure; nothing is then written to the database.
void ConvertOldCompany(pqxx::connection& connection, CFile& file, ConvertObserver& observer,
                       const ConvertOptions& options);

// The placeholder password digest setting (local machine hive, the value protocol acceptance
// reads too); the default when it is not set or is not 32 lower-case hex digits.
extern const char kConversionSettingsKey[];
extern const char kPlaceholderDigestValue[];
extern const char kDefaultPlaceholderDigest[];
std::string LoadPlaceholderDigest();
