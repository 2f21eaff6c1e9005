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

// Writes into an open, empty file on the caller's transaction; resets g_nUniAddKey first.
// Throws ProtocolRefusal, naming the documents, when chosen documents would not arrive whole
// (checked before anything is written) or are no longer in the database.
void WriteProtocolContent(pqxx::transaction_base& tx, CFile& file, const std::vector<ProtocolDocument>& docs,
                          bool withSettings, IProtocolProgress* progress = nullptr);

// Writes the file under a temporary name in the target's folder, in its own read-only
// repeatable-read transaction on the connection, and renames it over the target when whole.
// Throws ProtocolFileCreateError (with the reason) when the file cannot be created; any later
// failure removes the temporary file, leaves the target untouched and passes on.
void CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                        const std::vector<ProtocolDocument>& docs, bool withSettings,
                        const ProtocolExportOptions& options, IProtocolProgress* progress = nullptr);
