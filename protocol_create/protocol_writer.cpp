#include "protocol_create/protocol_writer.h"

#include "protocol_create/writers.h"

#include <cstdio>

void WriteProtocolContent(pqxx::transaction_base& tx, CFile& file, const std::vector<ProtocolDocument>& docs,
                          bool withSettings, IProtocolProgress* progress) {
    g_nUniAddKey = 0;
    ArticleStockMoveMap moves;
    size_t total = docs.size() + (withSettings ? 1 : 0) + 1, done = 0;
    for (const ProtocolDocument& d : docs) {
        if (progress) progress->OnStep(done, total);
        ExportDocument(tx, d.date, d.number, d.stockcode, d.tostockcode, d.strcode, d.kind, moves, &file);
        ++done;
    }
    if (withSettings) {
        if (progress) progress->OnStep(done++, total);
        ExportSettings(tx, moves, &file, nullptr, nullptr);
    }
    if (progress) progress->OnStep(done++, total);
    ExportArticleStockMoves(tx, moves, &file);
    if (progress) progress->OnStep(done, total);
}

void CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                        const std::vector<ProtocolDocument>& docs, bool withSettings,
                        const ProtocolExportOptions& options, IProtocolProgress* progress) {
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary,
                   &error))
        throw ProtocolFileCreateError(error.what());
    try {
        g_protocolExportOptions = options;
        file.SeekToBegin();
        pqxx::transaction<pqxx::read_committed> tx(conn);
        WriteProtocolContent(tx, file, docs, withSettings, progress);
        // A file that did not close cleanly may miss its last blocks: that is a failure too.
        file.Close();
        tx.commit();
    } catch (...) {
        file.Abort();
        std::remove(path.c_str());
        throw;
    }
}
