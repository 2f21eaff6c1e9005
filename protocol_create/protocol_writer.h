// The protocol creation engine (protocol_create/): uses oldformat/, common/, platform/win and
// libpqxx; no window code.
//
// Writing a protocol file (or, with the settings, an old company file): every chosen document
// with all it refers to, then the settings export when asked, then the article-stock records,
// all read from one snapshot. Documents that cannot travel whole are refused before anything
// is written; a failed write leaves no file behind and an older file as it was.
#pragma once
#include "protocol_create/export_common.h"

#include <stdexcept>
#include <string>
#include <vector>

// Told before each document and before the settings and stock steps.
class IProtocolProgress {
public:
    virtual ~IProtocolProgress() = default;
    virtual void OnStep(size_t done, size_t total) = 0;
};

// The file could not be created; nothing was written.
class ProtocolFileCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a written protocol tells its user: the texts outside keys that arrive changed.
struct ProtocolWriteResult {
    std::vector<ProtocolTextChange> changedTexts;
};

// Writes into an open, empty file on the caller's transaction; resets g_nUniAddKey first.
// Throws ProtocolRefusal, naming each document concerned and why, when nothing is chosen, or
// when chosen documents would not arrive whole: a key text outside Windows-1251 or its field, a
// date or whole number outside the old format's range, two rows (of the chosen documents,
// their entries, payments and stock records) under one old-format key, entries shared with a
// document not chosen, or a document no longer in the database. Refused, the file's content is
// of no use: the caller discards it.
ProtocolWriteResult WriteProtocolContent(pqxx::transaction_base& tx, CFile& file,
                                         const std::vector<ProtocolDocument>& docs, bool withSettings,
                                         IProtocolProgress* progress = nullptr);

// Writes the file under a temporary name in the target's folder, in its own read-only
// repeatable-read transaction on the connection, renames it over the target when whole and
// syncs the folder. Temporary files of ours that a killed write left in the folder go first.
// Throws ProtocolFileCreateError (with the reason) when the file cannot be created; any later
// failure (a refusal included) removes the temporary file, leaves the target untouched and
// passes on.
ProtocolWriteResult CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                                       const std::vector<ProtocolDocument>& docs, bool withSettings,
                                       const ProtocolExportOptions& options, IProtocolProgress* progress = nullptr);

// The mark at the start of the name of our temporary files (hidden, in the target's folder).
extern const char kProtocolTempMark[];
