#include "conversion/convert_engine.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cmath>
#include <memory>
#include <iterator>
#include <map>
#include <set>

#include "common/codepage.h"
#include "common/format.h"

#include "conversion/run.h"
#include "conversion/statement.h"
#include "oldformat/container_check.h"
#include "oldformat/container_format.h"
#include "oldformat/dbfile.h"
#include "oldformat/file_error_text.h"
#include "oldformat/record_table.h"
#include "platform/win/file.h"
#include "platform/win/registry.h"
#include "server/company_locks.h"

const char* const kDatabaseLoadedMessage = "Избраната база данни е вече заредена.";
const char* const kDatabaseLoadedQuery = "Създайте нова БД от меню Файл > Достъп.";
const char* const kDatabaseLoadedStatement =
    "Избраната база данни е вече заредена. Създайте нова от меню Файл > Достъп.";
const char* const kFailureCaption = "Последен запис при грешката";
const char* const kClippedCaption = "Съкратени текстове: ";
const char* const kEmptyPasswordCaption = "Потребители без парола: ";
const char* const kMovedUsersCaption = "Потребители с нов код (кодът е зает в новата база данни)";
const char* const kEmptyFileText = "файлът е празен (0 байта), в него няма фирма за конвертиране";
const char* const kForeignFileText = "файлът не е фирмен файл от стария формат (.zmd)";

const char kConversionSettingsKey[] = "Software\\Halvoren\\ZMT\\Server";
const char kPlaceholderDigestValue[] = "PlaceholderDigest";
const char kDefaultPlaceholderDigest[] = "b93d2e6a0c5f8147ad2e9b06c3f1d458";

std::string LoadPlaceholderDigest() {
    std::string value;
    if (win::RegReadString(HKEY_LOCAL_MACHINE, kConversionSettingsKey, kPlaceholderDigestValue, value) != 0)
        return kDefaultPlaceholderDigest;
    // The login compares lower-case hex digests; anything else would lock the users out.
    if (value.size() != 32) return kDefaultPlaceholderDigest;
    for (char c : value)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return kDefaultPlaceholderDigest;
    return value;
}

const std::vector<int16_t>& OldCompanySectionOrder() {
    static const std::vector<int16_t> order = {
        1000, 1001, 1205, 1210, 1211, 1212, 1400, 1401, 2100, 2101, 2102, 2103, 2250, 2300, 2350, 2400,
        2452, 2456,
        2500, 2501, 2701, 2702, 2801, 2802,
        7000, 7100, 17100, 7105, 7120, 7210, 7215, 7310, 7315, 8905,
        23000, 23020, 23030, 23040, 23100, 23125, 23101, 23168, 23228, 23260, 23400, 23405, 23500, 23550,
        23560, 23600, 23610,
        1200, 7200, 7300,
        7400, 7415, 7420, 17420, 7405, 15000, 15003, 7407, 17425,
        7700, 7715, 7720, 17720, 7705, 15100, 15103, 7707, 17725,
        8300, 8305, 8400, 8405, 8700, 8705,
        8900, 8920,
        9000, 9005, 9007,
        10000, 10005, 10007,
        11700, 11705,
        23115, 23120, 23170, 23230, 24060, 24030, 24260, 24230,
    };
    return order;
}

TableRule InsertAll(const char* templ) {
    TableRule r;
    r.record = [templ](ConvertRun& run, CRecord& rec) { run.Queue(templ, AllFieldArgs(rec)); };
    return r;
}

TableRule WithMigrations(TableRule r, std::vector<std::string> migrations) {
    auto before = r.after;
    r.after = [before, migrations](ConvertRun& run) {
        if (before) before(run);
        for (const std::string& sql : migrations) run.Migrate(sql);
    };
    return r;
}

TableRule InsertAllThen(const char* templ, std::vector<std::string> migrations) {
    return WithMigrations(InsertAll(templ), std::move(migrations));
}

std::string KeyText(const CRecord& record, std::initializer_list<const char*> fields) {
    // Each part is a whole quoted literal, so the joined text names one key only.
    std::string key;
    for (const char* f : fields) {
        if (!key.empty()) key += ',';
        key += FieldArg(record, f).text;
    }
    return key;
}

bool CutFields(CRecord& record, const std::vector<FieldCheck>& checks, std::string& cells,
               const std::vector<TextCut>* clipped) {
    bool cut = false;
    cells.clear();
    for (const FieldCheck& c : checks) {
        const int field = record.Field(c.field);
        uint8_t* p = record.FieldData(field);
        const bool clippedOnReading =
            clipped && std::any_of(clipped->begin(), clipped->end(), [field](const TextCut& f) { return f.field == field; });
        if (p[0] > c.longest || clippedOnReading) {
            cut = true;
            cells += c.cellText;
            if (p[0] > c.longest) p[0] = static_cast<uint8_t>(c.longest);
        }
    }
    return cut;
}

void CutField(CRecord& record, const char* field, int longest, int occurrence) {
    uint8_t* p = record.FieldData(record.Field(field, occurrence));
    if (p[0] > longest) p[0] = static_cast<uint8_t>(longest);
}

void AppendReportLine(std::string& report, const std::string& codeLiteral, const std::string& cells) {
    report += "\n";
    report += codeLiteral;
    report += " - ";
    report += cells;
}

void FlushReport(ConvertRun& run, const char* caption) {
    if (!run.report.empty()) run.observer.OnDamageReport(caption, run.report);
    run.report.clear();
}

namespace {

const RuleMap& Rules() {
    static const RuleMap rules = [] {
        RuleMap m;
        AddSetupRules(m);
        AddStockRules(m);
        AddDocumentRules(m);
        AddPartnerRules(m);
        return m;
    }();
    return rules;
}

const int16_t kUsersTable = 2452;

// The field holding a user code, or 0.
int UserCodeField(const RecordLayout& layout) {
    int f = layout.FindField("userCode");
    return f ? f : layout.FindField("UserCode");
}

// Every user code in a table's user-code field.
void ReadUserCodes(CFile& file, int16_t tableId, std::set<long>& codes) {
    CRecordTable table(file, tableId, TableAccess::kReadOnly);
    CRecord record(table.GetRecordLayout());
    const int field = UserCodeField(record.Layout());
    if (field == 0) return;
    table.Rewind();
    while (table.ReadNext(record.Data())) codes.insert(static_cast<long>(record.GetInt(field)));
    table.Close();
}

// An old user whose code the database already holds (the default administrator's 200) gets a
// code that neither the database, nor another old user, nor any row of the file uses, and
// every row of the file that names the old code follows the user. (A code that only rows name
// is moved after the tables, MoveCodesOfDeletedUsers.)
void PlanUserCodes(ConvertRun& run, CFile& file) {
    std::set<long> database;
    for (const auto& row : run.tx.exec("SELECT usercode FROM users;"))
        if (!row[0].is_null()) database.insert(row[0].as<long>());
    run.databaseUsers.assign(database.begin(), database.end());
    std::set<long> old;
    ReadUserCodes(file, kUsersTable, old);
    std::vector<long> moved;
    for (long code : old)
        if (database.count(code)) moved.push_back(code);
    if (moved.empty()) return;
    std::set<long> taken = database;
    taken.insert(old.begin(), old.end());
    for (int16_t id : OldCompanySectionOrder())
        if (id != kUsersTable && UserCodeField(*LoadRecordLayout(LoadFileDescriptor(id).recId)))
            ReadUserCodes(file, id, taken);
    long next = std::max(*database.rbegin(), *old.rbegin()) + 1;
    for (long code : moved) {
        while (next > INT32_MAX || taken.count(next)) next = next > INT32_MAX ? 1 : next + 1;
        run.movedUsers[code] = next;
        taken.insert(next);
        run.movedReport += "\nкод " + std::to_string(code) + " -> " + std::to_string(next) +
                           ": потребителят с документите и правата си";
    }
}

// The first table that holds more than a new company database does (the default
// administrator and the menu list), or "".
std::string FirstLoadedTable(pqxx::dbtransaction& tx) {
    pqxx::result tables = tx.exec(
        "SELECT tablename FROM pg_tables WHERE schemaname='public' AND tablename NOT IN ('users','menus') "
        "ORDER BY tablename<>'topbill',tablename;");
    std::string sql = "(SELECT 'users' FROM users WHERE usercode<>200 LIMIT 1)";
    for (const auto& row : tables) {
        std::string name = row[0].c_str();
        std::string literal = name;
        SqlQuote(literal, true);
        sql += " UNION ALL (SELECT " + literal + " FROM " + SqlQuoteIdent(name) + " LIMIT 1)";
    }
    sql += " LIMIT 1;";
    pqxx::result r = tx.exec(sql);
    return r.empty() ? std::string() : std::string(r[0][0].c_str());
}

// A line of the report of clipped texts: the record, its key, and per clipped text the field,
// its length in the file and what was kept.
void NoteClipped(ConvertRun& run, CRecordTable& table, const CRecord& record) {
    std::string line = "\nзапис " + std::to_string(run.recordNumber) + " (";
    const auto& parts = table.MainFile().GetKeyLayout().parts;
    for (size_t i = 0; i < parts.size(); ++i) {
        const SqlArg key = FieldArg(record, parts[i].field);
        if (i) line += ',';
        if (key.kind == SqlArg::kText) line += key.text;
        else if (key.kind == SqlArg::kDouble) AppendFormatted(line, "%f", key.d);
        else line += std::to_string(key.l);
    }
    line += ") -";
    for (const TextCut& f : *run.clipped) {
        if (f.nulAt >= 0)
            line += " поле " + f.name + ": знак NUL след " + std::to_string(f.nulAt) + " от " +
                    std::to_string(f.storedLength) + " знака, запазени " + std::to_string(f.nulAt) + " знака;";
        else
            line += " поле " + f.name + ": дължина " + std::to_string(f.storedLength) + ", запазени " +
                    std::to_string(f.capacity - 1) + " знака;";
    }
    line.pop_back();
    run.clippedReport += line;
}

// The texts of the record that reach SQL cut: clipped by the record layer, or ended early by an
// inner NUL.
void FindCuts(const CRecordTable& table, const CRecord& record, const std::vector<int>& texts,
              std::vector<TextCut>& cuts) {
    cuts.clear();
    for (const ClippedField& f : table.LastClipped()) {
        TextCut c;
        static_cast<ClippedField&>(c) = f;
        cuts.push_back(c);
    }
    for (int field : texts) {
        const FieldDescriptor& d = record.Layout().Field(field);
        const uint8_t* p = record.FieldData(field);
        const size_t n = std::min<size_t>(p[0], static_cast<size_t>(d.size - 1));
        const void* nul = std::memchr(p + 1, 0, n);
        if (!nul) continue;
        const int at = static_cast<int>(static_cast<const uint8_t*>(nul) - (p + 1));
        auto same = std::find_if(cuts.begin(), cuts.end(), [field](const TextCut& c) { return c.field == field; });
        if (same == cuts.end()) {
            TextCut c;
            c.field = field;
            c.name = d.nameUtf8;
            c.storedLength = p[0];
            c.capacity = d.size;
            same = cuts.insert(cuts.end(), c);
        }
        same->nulAt = at;
    }
}

// Tables whose database key leaves out a part of the old key: two records the old key tells
// apart may be one row to the database. The database key's fields, then the old key's parts the
// database key lacks.
struct NarrowKey {
    std::vector<const char*> databaseKey;
    std::vector<const char*> columns;
    std::vector<const char*> leftOut;
};
const std::map<int16_t, NarrowKey>& NarrowKeys() {
    static const std::map<int16_t, NarrowKey> keys = {
        {2702, {{"TransactName", "TransactNum", "Bill", "BillCmd"}, {"transactname", "transactnum", "bill", "billcmd"}, {"RowNum"}}},
        {24030, {{"customerCode", "dateOfDoc", "numbOfdoc", "typeOfdoc"}, {"customercode", "dateofdoc", "numofdoc", "typeofdoc"}, {"accountBill"}}},
        {24230, {{"customerCode", "dateOfDoc", "numbOfdoc", "typeOfdoc"}, {"vendorcode", "dateofdoc", "numofdoc", "typeofdoc"}, {"accountBill"}}},
    };
    return keys;
}

std::string ArgText(const SqlArg& a) {
    if (a.kind == SqlArg::kText) return a.text;
    if (a.kind == SqlArg::kDouble) {
        std::string t;
        AppendFormatted(t, "%f", a.d);
        return t;
    }
    return std::to_string(a.l);
}

// Refuses the record when an earlier one of the table has the same database key: both are named,
// with the key and the old key's parts that told them apart.
void CheckNarrowKey(ConvertRun& run, const NarrowKey& k, const CRecord& record,
                    std::unordered_map<std::string, std::string>& leftOutOf) {
    std::string key;
    for (size_t i = 0; i < k.databaseKey.size(); ++i) {
        if (i) key += ", ";
        key += std::string(k.columns[i]) + " = " + ArgText(FieldArg(record, k.databaseKey[i]));
    }
    std::string rest;
    for (size_t i = 0; i < k.leftOut.size(); ++i) {
        if (i) rest += ", ";
        rest += std::string(k.leftOut[i]) + " = " + ArgText(FieldArg(record, k.leftOut[i]));
    }
    auto [it, added] = run.databaseKeys.emplace(key, run.recordNumber);
    if (added) {
        leftOutOf[key] = rest;
        return;
    }
    run.statement = TableRecordText(run.tableId, 0) + ", записи " + std::to_string(it->second) + " и " +
                    std::to_string(run.recordNumber) + ": в новата база данни имат един и същ ключ (" + key +
                    "), а старият файл ги пази като два записа (" + leftOutOf[key] + "; " + rest +
                    "); оправете единия от тях в старата програма и конвертирайте отново";
    throw RecordRefusal(run.statement, "", "");
}

void ConvertTable(ConvertRun& run, CFile& file, int16_t tableId, const TableRule& rule) {
    run.tableId = tableId;
    run.recordNumber = 0;
    run.clippedReport.clear();
    run.databaseKeys.clear();
    if (rule.before) rule.before(run);
    {
        CRecordTable table(file, tableId, TableAccess::kReadOnly);
        CRecord record(table.GetRecordLayout());
        std::vector<int> texts;
        for (int i = 1; i <= record.Layout().FieldCount(); ++i)
            if (record.Layout().Field(i).type == kFieldPString) texts.push_back(i);
        std::vector<TextCut> cuts;
        run.clipped = &cuts;
        const int userField = run.movedUsers.empty() ? 0 : UserCodeField(record.Layout());
        const auto narrow = NarrowKeys().find(tableId);
        std::unordered_map<std::string, std::string> leftOut;
        table.Rewind();
        while (table.ReadNext(record.Data())) {
            ++run.recordNumber;
            FindCuts(table, record, texts, cuts);
            if (!rule.reportsClipped && !cuts.empty()) NoteClipped(run, table, record);
            if (userField) {
                auto moved = run.movedUsers.find(static_cast<long>(record.GetInt(userField)));
                if (moved != run.movedUsers.end()) record.SetInt(userField, moved->second);
            }
            if (narrow != NarrowKeys().end()) CheckNarrowKey(run, narrow->second, record, leftOut);
            rule.record(run, record);
        }
        table.Close();
        run.clipped = nullptr;
    }
    run.Flush();
    run.recordNumber = 0;
    run.databaseKeys.clear();
    if (!run.clippedReport.empty()) {
        run.observer.OnDamageReport(kClippedCaption + TableRecordText(tableId, 0), run.clippedReport);
        run.clippedReport.clear();
    }
    if (!run.passwordReport.empty()) {
        run.observer.OnDamageReport(kEmptyPasswordCaption + TableRecordText(tableId, 0), run.passwordReport);
        run.passwordReport.clear();
    }
    if (rule.after) rule.after(run);
}

// An empty or foreign file is refused before anything reads it as a container; then the whole
// container is checked, so a damaged one is refused before a row is written.
void CheckContainer(CFile& file) {
    const ULONGLONG length = file.GetLength();
    const char* problem = nullptr;
    uint8_t head[2] = {};
    if (length == 0) {
        problem = kEmptyFileText;
    } else if (length < oldformat::kHeaderSize) {
        problem = kForeignFileText;
    } else {
        file.Seek(0, CFile::begin);
        file.Read(head, sizeof head);
        file.SeekToBegin();
        if (oldformat::LoadBE16(head) != static_cast<uint16_t>(kDirectoryTableId)) problem = kForeignFileText;
    }
    if (problem) throw CFileException(CFileException::invalidFile, 0, file.GetFilePath(), problem);
    ValidateContainer(file);
}

// Conversions into one database wait for each other, and for the acceptances under way: the
// later run finds the earlier one's rows.
constexpr long long kConvertLockKey = kConversionLockKey;

// The text of the exception in flight.
std::string CurrentReason() {
    try {
        throw;
    } catch (const CFileException& e) {
        return oldformat::ShownFileError(e);  // shown to the user: in Bulgarian
    } catch (const CException& e) {
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string();
    }
}

}  // namespace

void ConvertOldCompany(pqxx::connection& connection, CFile& file, ConvertObserver& observer,
                       const ConvertOptions& options) {
    std::string lastStatement;
    try {
        pqxx::transaction<pqxx::read_committed> tx(connection);
        ConvertRun run(tx, observer, options);
        try {
            CheckContainer(file);
            // Taken before the emptiness check and held to the commit; read committed, so the
            // check after the wait sees what the run before committed.
            tx.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kConvertLockKey) + ");");
            const std::string loaded = FirstLoadedTable(tx);
            if (!loaded.empty()) {
                run.statement = std::string(kDatabaseLoadedStatement) + " (" + loaded + ")";
                throw pqxx::sql_error(std::string(kDatabaseLoadedMessage) + " Таблица " + loaded + " не е празна.",
                                      kDatabaseLoadedQuery);
            }
            const RuleMap& rules = Rules();
            const std::vector<int16_t>& order = OldCompanySectionOrder();
            for (size_t i = 0; i < order.size(); ++i) {
                if (order[i] == kUsersTable) {
                    PlanUserCodes(run, file);
                    if (!run.movedReport.empty()) observer.OnDamageReport(kMovedUsersCaption, run.movedReport);
                    run.movedReport.clear();
                }
                observer.OnTable(static_cast<int>(i + 1), static_cast<int>(order.size()), order[i]);
                ConvertTable(run, file, order[i], rules.at(order[i]));
            }
            RebuildClosingStock(run);
            MoveCodesOfDeletedUsers(run);
            AddPlaceholderUsers(run);
            run.Flush();
            tx.commit();
        } catch (...) {
            lastStatement = run.statement;
            throw;
        }
    } catch (...) {
        // The transaction is gone by now (abandoned without commit), the table object too.
        // Before the first statement the box has nothing to show but the reason.
        observer.OnFailure(lastStatement.empty() ? CurrentReason() : lastStatement);
        throw;
    }
}
