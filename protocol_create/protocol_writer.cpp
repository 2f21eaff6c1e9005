#include "protocol_create/protocol_writer.h"

#include "common/codepage.h"
#include "protocol_create/writers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a document's key lands in its old-format header record: the table and the fields that
// take the date, the number, the stock codes and the partner code of the key.
struct HeaderKeyFields {
    DocumentKind kind;
    int16_t tableId;
    const char* date;
    const char* number;
    const char* stock;
    const char* toStock;
    const char* partner;
};
const HeaderKeyFields kHeaderKeys[] = {
    {kind::kEntry, 1200, "date", "number", nullptr, nullptr, nullptr},
    {kind::kInvoice, 7700, "date", "invoiceNumber", "stockCode", nullptr, nullptr},
    {kind::kUnpaidInvoice, 7715, "date", "invoiceNumber", "stockCode", nullptr, nullptr},
    {kind::kPurchase, 7400, "date", "purchaseNumber", "stockCode", nullptr, nullptr},
    {kind::kUnpaidPurchase, 7415, "date", "purchaseNumber", "stockCode", nullptr, nullptr},
    {kind::kStockReceipt, 8300, "date", "stockNumber", "stockCode", nullptr, nullptr},
    {kind::kRequest, 8400, "date", "requestNumber", "stockCode", nullptr, nullptr},
    {kind::kTransfer, 8700, "date", "protocolNumber", "fromStockCode", "toStockCode", nullptr},
    {kind::kQuery, 9000, "date", "queryNumber", "stockCode", nullptr, nullptr},
    {kind::kDayReport, 10000, "date", "dayReportNumber", "stockCode", nullptr, nullptr},
    {kind::kBankIncome, 24030, "dateOfDoc", "numbOfdoc", nullptr, nullptr, "customerCode"},
    {kind::kBankPayment, 24230, "dateOfDoc", "numbOfdoc", nullptr, nullptr, "customerCode"},
    {kind::kPko, 23550, "pkoDate", "pkoNumber", nullptr, nullptr, nullptr},
    {kind::kRko, 23600, "rkoDate", "rkoNumber", nullptr, nullptr, nullptr},
    {kind::kAct, 11700, "date", "actNumber", "stockCode", nullptr, nullptr},
    {kind::kCurrencyIncome, 23115, "dateOfDoc", "numbOfdoc", nullptr, nullptr, "customerCode"},
    {kind::kCurrencyPayment, 23120, "dateOfDoc", "numbOfdoc", nullptr, nullptr, "vendorCode"},
    {kind::kOtherCurrencyIncome, 23168, "dateOfDoc", "numbOfdoc", nullptr, nullptr, nullptr},
    {kind::kOtherCurrencyPayment, 23228, "dateOfDoc", "numbOfdoc", nullptr, nullptr, nullptr},
};

std::string Name(const ProtocolDocument& d) { return DocumentName(d.kind, d.number, d.date); }

// Puts a key text into its counted-string field; the reason when it would not arrive whole.
std::string PutKeyText(CRecord& rec, const char* field, const std::string& text, const char* what) {
    int n = rec.Field(field);
    rec.SetText(n, Utf8ToAnsiString(text));
    std::string problem = KeyTextProblem(text, static_cast<size_t>(rec.Layout().Field(n).size) - 1);
    return problem.empty() ? problem : std::string(what) + " \"" + text + "\" " + problem;
}

// Checks every chosen document before anything is written: its key must reach the old format
// whole, and no two documents may share a header key there (the later record would replace
// the earlier while both sets of items stay). Throws ProtocolRefusal naming each document.
void CheckChosenDocuments(const std::vector<ProtocolDocument>& docs) {
    std::map<int16_t, std::unique_ptr<RecordLayout>> layouts;
    std::map<int16_t, std::unique_ptr<KeyLayout>> keys;
    std::map<std::string, std::vector<size_t>> byKey;
    std::vector<std::string> problems;
    for (size_t i = 0; i < docs.size(); ++i) {
        const ProtocolDocument& d = docs[i];
        const HeaderKeyFields* h = nullptr;
        for (const HeaderKeyFields& k : kHeaderKeys)
            if (k.kind == d.kind) h = &k;
        if (!h) continue;
        auto& layout = layouts[h->tableId];
        if (!layout) {
            FileDescriptor desc = LoadFileDescriptor(h->tableId);
            layout = LoadRecordLayout(desc.recId);
            keys[h->tableId] = LoadKeyLayout(desc.keyId, *layout);
        }
        CRecord rec(*layout);
        rec.SetInt(h->date, DateTextTo1904(d.date));
        std::vector<std::string> reasons;
        std::set<int> known = {rec.Field(h->date), rec.Field(h->number)};
        if (h->kind == kind::kEntry) {
            try {
                CheckEntryNumber(d.date, d.number);
                rec.SetInt(h->number, std::strtoll(d.number.c_str(), nullptr, 10));
            } catch (const ProtocolRefusal&) {
                reasons.push_back("номерът не се побира в полето на стария формат (0 до 4294967295)");
            }
        } else {
            reasons.push_back(PutKeyText(rec, h->number, d.number, "номерът"));
        }
        auto code = [&](const char* field, const std::string& text, const char* what) {
            if (!field) return;
            known.insert(rec.Field(field));
            reasons.push_back(PutKeyText(rec, field, text, what));
        };
        code(h->stock, d.stockcode, "кодът на склад");
        code(h->toStock, d.tostockcode, "кодът на склад");
        code(h->partner, d.strcode, "кодът на контрагент");
        for (const std::string& r : reasons)
            if (!r.empty()) problems.push_back(Name(d) + ": " + r);
        // The collision test needs every key field; a key with a field the document key does not
        // give (a bank account) is left to the data.
        std::string key = std::to_string(h->tableId) + ':';
        bool whole = true;
        for (const KeyPart& part : keys[h->tableId]->parts) {
            if (!known.count(part.field)) whole = false;
            const uint8_t* data = rec.FieldData(part.field);
            key.append(reinterpret_cast<const char*>(data), static_cast<size_t>(layout->Field(part.field).size));
        }
        if (whole) byKey[key].push_back(i);
    }
    for (const auto& [key, group] : byKey) {
        if (group.size() < 2) continue;
        std::string names;
        for (size_t i : group) names += (names.empty() ? "" : ", ") + Name(docs[i]);
        problems.push_back("един и същ ключ в стария формат (дата до секунда и номер): " + names);
    }
    if (problems.empty()) return;
    std::string text = "Протоколът не е създаден: тези документи не могат да бъдат пренесени цели.";
    for (const std::string& p : problems) text += "\n" + p;
    throw ProtocolRefusal(text);
}

// Clears the write's context on every way out.
class ContextScope {
public:
    explicit ContextScope(ExportContext& context) { g_pExportContext = &context; }
    ~ContextScope() { g_pExportContext = nullptr; }
};

}  // namespace

void WriteProtocolContent(pqxx::transaction_base& tx, CFile& file, const std::vector<ProtocolDocument>& docs,
                          bool withSettings, IProtocolProgress* progress) {
    CheckChosenDocuments(docs);
    g_nUniAddKey = 0;
    ArticleStockMoveMap moves;
    ExportContext context(file);
    ContextScope scope(context);
    std::vector<std::string> missing;
    size_t total = docs.size() + (withSettings ? 1 : 0) + 1, done = 0;
    if (g_protocolExportOptions.readAhead) PrefetchDocuments(tx, docs);
    context.checkKeys = true;
    for (const ProtocolDocument& d : docs) {
        if (progress) progress->OnStep(done, total);
        context.currentDoc = done;
        try {
            if (!ExportDocument(tx, d.date, d.number, d.stockcode, d.tostockcode, d.strcode, d.kind, moves, &file))
                missing.push_back(Name(d));
        } catch (const ProtocolRefusal& e) {
            throw ProtocolRefusal("Протоколът не е създаден: документът не може да бъде пренесен цял.\n" + Name(d) +
                                  ": " + e.what());
        }
        ++done;
    }
    context.checkKeys = false;
    if (!missing.empty()) {
        std::string text = "Протоколът не е създаден: тези документи вече не са в базата данни.";
        for (const std::string& m : missing) text += "\n" + m;
        throw ProtocolRefusal(text);
    }
    if (withSettings) {
        if (progress) progress->OnStep(done++, total);
        ExportSettings(tx, moves, &file, nullptr, nullptr);
    }
    if (progress) progress->OnStep(done++, total);
    ExportArticleStockMoves(tx, moves, &file);
    context.Close();
    if (progress) progress->OnStep(done, total);
}

void CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                        const std::vector<ProtocolDocument>& docs, bool withSettings,
                        const ProtocolExportOptions& options, IProtocolProgress* progress) {
    // Written beside the target under a name of its own, and renamed over the target only
    // when whole: a failure leaves an older file as it was.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) throw ProtocolFileCreateError(path + ": " + std::strerror(errno));
    // The permissions a newly created file would get, not mkstemp's private ones.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    CFile file;
    CFileException error;
    if (!file.Open(temp.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary,
                   &error)) {
        std::remove(temp.c_str());
        throw ProtocolFileCreateError(error.what());
    }
    try {
        g_protocolExportOptions = options;
        file.SeekToBegin();
        // One snapshot for the whole file: a commit made meanwhile is either all in or all out.
        pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(conn);
        WriteProtocolContent(tx, file, docs, withSettings, progress);
        file.Flush();
        // A file that did not close cleanly may miss its last blocks: that is a failure too.
        file.Close();
        tx.commit();
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            AfxThrowFileException(CFileException::OsErrorToCause(errno), errno, path);
    } catch (...) {
        file.Abort();
        std::remove(temp.c_str());
        throw;
    }
}
