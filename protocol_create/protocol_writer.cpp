#include "protocol_create/protocol_writer.h"

#include "common/codepage.h"
#include "protocol_create/writers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Checks the key texts of every chosen document before anything is read: each must reach the
// old format whole. Problems go to the context, naming the document.
void CheckChosenDocuments(ExportContext& context, const std::vector<ProtocolDocument>& docs) {
    std::map<int16_t, std::unique_ptr<RecordLayout>> layouts;
    for (size_t i = 0; i < docs.size(); ++i) {
        const ProtocolDocument& d = docs[i];
        const HeaderKeyFields* h = nullptr;
        for (const HeaderKeyFields& k : kHeaderKeys)
            if (k.kind == d.kind) h = &k;
        if (!h) continue;
        auto& layout = layouts[h->tableId];
        if (!layout) layout = LoadRecordLayout(LoadFileDescriptor(h->tableId).recId);
        CRecord rec(*layout);
        context.currentDoc = i;
        std::vector<std::string> reasons;
        // A document without a date (NULL) has no key the statements or the format could name.
        if (d.date.empty()) reasons.push_back("датата е празна (NULL)");
        if (h->kind == kind::kEntry) {
            try {
                CheckEntryNumber(d.date, d.number);
            } catch (const ProtocolRefusal&) {
                reasons.push_back("номерът не се побира в полето на стария формат (0 до 4294967295)");
            }
        } else {
            reasons.push_back(PutKeyText(rec, h->number, d.number, "номерът"));
        }
        auto code = [&](const char* field, const std::string& text, const char* what) {
            if (field) reasons.push_back(PutKeyText(rec, field, text, what));
        };
        code(h->stock, d.stockcode, "кодът на склад");
        code(h->toStock, d.tostockcode, "кодът на склад");
        code(h->partner, d.strcode, "кодът на контрагент");
        for (const std::string& r : reasons)
            if (!r.empty()) context.Problem(r);
    }
}

// Throws the refusal of every problem noted so far, naming the documents concerned.
void RefuseOnProblems(const ExportContext& context, size_t documents) {
    if (context.problems.empty()) return;
    std::string text = "Протоколът не е създаден: тези документи не могат да бъдат пренесени цели.";
    for (const std::string& p : context.problems) text += "\n" + p;
    // Places beyond the chosen list stand for the settings.
    std::vector<size_t> places;
    for (size_t place : context.problemDocuments)
        if (place < documents) places.push_back(place);
    throw ProtocolRefusal(text, places);
}

// Clears the write's context on every way out.
class ContextScope {
public:
    explicit ContextScope(ExportContext& context) { g_pExportContext = &context; }
    ~ContextScope() { g_pExportContext = nullptr; }
};

}  // namespace

ProtocolWriteResult WriteProtocolContent(pqxx::transaction_base& tx, CFile& file,
                                         const std::vector<ProtocolDocument>& docs, bool withSettings,
                                         IProtocolProgress* progress) {
    // A protocol of nothing would be a file the format's own reader calls empty.
    if (docs.empty() && !withSettings) throw ProtocolRefusal("Протоколът не е създаден: не е избран нито един документ.");
    g_nUniAddKey = 0;
    // The tables are written almost wholly in key order: blocks once left are not needed again,
    // and a small cache keeps the memory touched small.
    DBFile::SetCacheBudget(file, size_t{16} << 20);
    ArticleStockMoveMap moves;
    ExportContext context(file);
    ContextScope scope(context);
    for (const ProtocolDocument& d : docs) context.documentNames.push_back(Name(d));
    CheckChosenDocuments(context, docs);
    for (const ProtocolDocument& d : docs)
        if (d.date.empty()) RefuseOnProblems(context, docs.size());
    std::vector<std::string> missing;
    std::vector<size_t> missingPlaces;
    size_t total = docs.size() + (withSettings ? 1 : 0) + 1, done = 0;
    CheckLinkedEntries(tx, docs);
    if (g_protocolExportOptions.readAhead) PrefetchDocuments(tx, docs);
    context.checkKeys = true;
    context.checkValues = true;
    for (const ProtocolDocument& d : docs) {
        if (progress) progress->OnStep(done, total);
        context.currentDoc = done;
        try {
            if (!ExportDocument(tx, d, moves, &file, done)) {
                missing.push_back(Name(d));
                missingPlaces.push_back(done);
            }
        } catch (const ProtocolRefusal& e) {
            context.Problem(e.what());
        }
        ++done;
    }
    if (!missing.empty()) {
        std::string text = "Протоколът не е създаден: тези документи вече не са в базата данни.";
        for (const std::string& m : missing) text += "\n" + m;
        throw ProtocolRefusal(text, missingPlaces);
    }
    if (withSettings) {
        if (progress) progress->OnStep(done++, total);
        context.documentNames.push_back("Данни от Настройка");
        context.currentDoc = docs.size();
        // Codes are checked as in the documents: one cut short or changed would name another
        // record in the company converted from the file; other texts the format changes are
        // listed.
        context.settings = true;
        ExportSettings(tx, moves, &file, nullptr, nullptr);
        context.settings = false;
    }
    // The stock records are checked like the documents' own, before the refusal is decided.
    if (progress) progress->OnStep(done++, total);
    ExportArticleStockMoves(tx, moves, &file);
    context.checkKeys = false;
    RefuseOnProblems(context, docs.size());
    context.Close();
    if (progress) progress->OnStep(done, total);
    return ProtocolWriteResult{context.changes};
}

const char kProtocolTempMark[] = ".zmt-partial-";

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes our temporary files that no write holds any more: a live write keeps its file locked.
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const size_t markLength = std::strlen(kProtocolTempMark);
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, kProtocolTempMark, markLength) != 0) continue;
        const std::string path = folder + "/" + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

// Our temporary file beside the target, locked from its making until the write is over (also
// after the file is closed and while it is renamed), so that another write's clean-up of the
// folder never takes it.
class HeldTemporary {
public:
    // `name` is the target's file name; errors name the whole `target`.
    HeldTemporary(const std::string& folder, const std::string& name, const std::string& target) {
        for (int attempt = 1;; ++attempt) {
            m_path = folder + "/" + kProtocolTempMark + name + ".XXXXXX";
            m_fd = mkstemp(&m_path[0]);
            if (m_fd < 0) throw ProtocolFileCreateError(target + ": " + std::strerror(errno));
            // A clean-up may take the file in the instant before the lock: then it is gone (or
            // going), and another name is tried.
            struct stat held, named;
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0 && fstat(m_fd, &held) == 0 && stat(m_path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                break;
            close(m_fd);
            m_fd = -1;
            if (attempt == 10) throw ProtocolFileCreateError(target + ": the temporary file was taken away");
        }
        // The permissions a newly created file would get, not mkstemp's private ones.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(m_fd, 0666 & ~mask);
    }
    ~HeldTemporary() { close(m_fd); }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// Makes the rename itself durable.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) AfxThrowFileException(CFileException::OsErrorToCause(errno), errno, folder);
    if (fsync(fd) != 0 && errno != EINVAL) {
        int err = errno;
        close(fd);
        AfxThrowFileException(CFileException::OsErrorToCause(err), err, folder);
    }
    close(fd);
}

}  // namespace

ProtocolWriteResult CreateProtocolFile(pqxx::connection_base& conn, const std::string& path,
                                       const std::vector<ProtocolDocument>& docs, bool withSettings,
                                       const ProtocolExportOptions& options, IProtocolProgress* progress) {
    if (docs.empty() && !withSettings) throw ProtocolRefusal("Протоколът не е създаден: не е избран нито един документ.");
    // Written beside the target under a name of its own, and renamed over the target only
    // when whole: a failure leaves an older file as it was.
    const std::string folder = FolderOf(path);
    RemoveStaleTemporaries(folder);
    const size_t slash = path.rfind('/');
    const HeldTemporary held(folder, slash == std::string::npos ? path : path.substr(slash + 1), path);
    const std::string& temp = held.Path();
    CFile file;
    CFileException error;
    // Not locked again here: the held temporary already keeps everyone else off.
    if (!file.Open(temp.c_str(), CFile::modeReadWrite | CFile::shareDenyNone | CFile::typeBinary, &error)) {
        std::remove(temp.c_str());
        throw ProtocolFileCreateError(error.what());
    }
    try {
        g_protocolExportOptions = options;
        file.SeekToBegin();
        // One snapshot for the whole file: a commit made meanwhile is either all in or all out.
        pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(conn);
        ProtocolWriteResult result = WriteProtocolContent(tx, file, docs, withSettings, progress);
        file.Flush();
        // A file that did not close cleanly may miss its last blocks: that is a failure too.
        file.Close();
        tx.commit();
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            AfxThrowFileException(CFileException::OsErrorToCause(errno), errno, path);
        SyncFolder(folder);
        return result;
    } catch (...) {
        file.Abort();
        std::remove(temp.c_str());
        throw;
    }
}
