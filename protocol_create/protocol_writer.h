// Writing a protocol file (or, with the settings, an old company file): every chosen document
// with all it refers to, then the settings export when asked, then the article-stock records,
// in one read-committed transaction. A failed write leaves no file behind.
#pragma once
#include "protocol_create/export_common.h"

#include <stdexcept>
#include <vector>

// One chosen document, as the list gave it (texts UTF-8).
struct ProtocolDocument {
    std::string date;  // "%Y-%m-%d %H:%M:%S"
    std::string number;
    std::string stockcode;
    std::string tostockcode;
    std::string strcode;
    DocumentKind kind = 0;
};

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
void WriteProtocolContent(pqxx::transaction_base& tx, CFile& file, const std::vector<ProtocolDocument>& docs,
                          bool withSettings, IProtocolProgress* progress = nullptr);

// Creates the file (emptied when it exists, opened exclusively), writes it in its own
// read-committed transaction on the connection and closes it. Throws ProtocolFileCreateError
// when the file cannot be created; any later failure deletes the file and passes on.
void CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                        const std::vector<ProtocolDocument>& docs, bool withSettings,
                        const ProtocolExportOptions& options, IProtocolProgress* progress = nullptr);
