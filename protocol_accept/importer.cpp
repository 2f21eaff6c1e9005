// The importer's frame: the order of the tables, the record loop, the document steps, the
// result list, the final checks and the commit.
#include "protocol_accept/importer.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "common/codepage.h"
#include "common/dates.h"
#include "common/format.h"
#include "oldformat/container_check.h"
#include "oldformat/dbfile.h"
#include "platform/win/registry.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

const char kDuplicate[] = "duplicate";
const char kMissing[] = "missing";
const char kInClosedPeriod[] = "infinperiod";

namespace {
const char* KeywordOf(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::kDuplicate: return kDuplicate;
        case RefusalKind::kMissing: return kMissing;
        case RefusalKind::kInClosedPeriod: break;
    }
    return kInClosedPeriod;
}
}  // namespace

Refusal::Refusal(RefusalKind kind) : pqxx::sql_error(KeywordOf(kind), ""), m_kind(kind) {}

UnsafeRecord::UnsafeRecord(long key, const std::string& reason)
    : std::runtime_error("extra-column record " + std::to_string(key) + ": " + reason), m_key(key), m_reason(reason) {}

namespace {
const char kDefaultPlaceholderDigest[] = "b93d2e6a0c5f8147ad2e9b06c3f1d458";
const char kSettingsKey[] = "Software\\Halvoren\\ZMT\\Server";

std::string Ansi(const std::string& utf8) { return Utf8ToAnsiString(utf8); }

// Statements sent together at most.
constexpr int kWriteBatch = 500;
constexpr size_t kWriteBatchBytes = 1 << 20;
constexpr int kRowsPerInsert = 1000;

// The tables the steps read, in their order.
const int16_t kProtocolTableIds[] = {
    1000,  1001,  1400,  1205,  1210,  1211,  1212,  1401,  2100,  2101,  2102,  2103,  2250,  2300,  2350,  2400,
    2452,  2500,  2501,  2701,  2702,  2801,  2802,  7000,  7100,  7105,  7120,  7210,  7215,  7310,  7315,  23000,
    23020, 23030, 23040, 23100, 23125, 23101, 23168, 23228, 23260, 23400, 23405, 23500, 23550, 23560, 23600, 23610,
    1200,  7200,  7300,  7400,  7415,  7420,  7405,  7407,  17425, 15000, 15003, 7700,  7715,  7720,  17720, 7705,
    7707,  17725, 15100, 15103, 8300,  8305,  8400,  8405,  8700,  8705,  9005,  9007,  9000,  10005, 10000, 10007,
    11700, 11705, 23115, 23120, 23170, 23230, 24060, 24030, 24260, 24230, 3050};
}  // namespace

// ---------------------------------------------------------------- result list in memory

int MemoryResultList::InsertItem(int item, const std::string& ansiText) {
    if (item < 0 || item > GetItemCount()) item = GetItemCount();
    m_rows.insert(m_rows.begin() + item, Row{ansiText, "", "", ""});
    return item;
}

void MemoryResultList::SetItemText(int item, int subItem, const std::string& ansiText) {
    if (item < 0 || item >= GetItemCount() || subItem < 0 || subItem > 3) return;
    m_rows[item][subItem] = ansiText;
}

void MemoryResultList::DeleteItem(int item) {
    if (item < 0 || item >= GetItemCount()) return;
    m_rows.erase(m_rows.begin() + item);
}

std::vector<MemoryResultList::Row> MemoryResultList::RowsUtf8() const {
    std::vector<Row> out;
    for (const Row& row : m_rows) {
        Row r;
        for (const std::string& t : row) r.push_back(AnsiToUtf8String(t));
        out.push_back(r);
    }
    return out;
}

// ---------------------------------------------------------------- record values

const char* Rec::Keep(std::string text) {
    m_pool.push_back(std::move(text));
    return m_pool.back().c_str();
}

const char* Rec::Q(int field) {
    std::string out;
    PStrToUtf8(Raw(field), out, true, Capacity(field));
    return Keep(std::move(out));
}

const char* Rec::QSpan(int field, int capacity) {
    const int room = static_cast<int>(m_rec.Size()) - m_rec.Layout().Field(field).offset;
    std::string out;
    PStrToUtf8(Raw(field), out, true, capacity < room ? capacity : room);
    return Keep(std::move(out));
}

const char* Rec::U(int field) {
    std::string out;
    PStrToUtf8(Raw(field), out, false, Capacity(field));
    return Keep(std::move(out));
}

const char* Rec::A(int field) { return Keep(Ansi(U(field))); }

const char* Rec::D(int field) {
    SYSTEMTIME st;
    std::string out;
    FormatDate(SecondsToDateRec(Secs(field), st), "%Y-%m-%d %H:%M:%S", out);
    return Keep(std::move(out));
}

const char* Rec::DShown(int field) {
    SYSTEMTIME st;
    std::string out;
    FormatDate(SecondsToDateRec(Secs(field), st), "%d.%m.%Y", out);
    return Keep(std::move(out));
}

// ---------------------------------------------------------------- settings

std::string PlaceholderPasswordDigest() {
    std::string value;
    if (win::RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "PlaceholderDigest", value) == 0 && value.size() == 32) {
        bool hex = true;
        for (char c : value) hex = hex && (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
        if (hex) return value;
    }
    return kDefaultPlaceholderDigest;
}

// ---------------------------------------------------------------- the frame

Importer::Importer(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer)
    : m_tx(connection), m_list(list), m_file(file), m_observer(observer) {}

void Importer::Step(int step, int16_t tableId) {
    if (m_observer) m_observer->OnStep(step, tableId);
}

void Importer::ForEach(int16_t tableId, const std::function<void(Rec&)>& handle) {
    CRecordTable table(m_file, tableId);
    Rec rec(table.GetRecordLayout());
    table.Rewind();
    while (table.ReadNext(rec.Data())) {
        rec.Reset();
        handle(rec);
    }
    Flush();
    // Flushes a table that was appended empty because the file lacked it.
    table.Close();
}

void Importer::EndRows() {
    if (m_rows.empty()) return;
    m_pending += m_rowHead;
    m_pending += m_rows;
    m_pending += ';';
    m_rows.clear();
    m_rowCount = 0;
    if (++m_pendingCount >= kWriteBatch || m_pending.size() >= kWriteBatchBytes) Flush();
}

void Importer::WriteRow(const char* head, const std::string& tuple) {
    if (m_rowHead != head) {
        EndRows();
        m_rowHead = head;
    }
    if (!m_rows.empty()) m_rows += ',';
    m_rows += tuple;
    if (++m_rowCount >= kRowsPerInsert || m_rows.size() >= kWriteBatchBytes) EndRows();
}

std::set<size_t> Importer::ExistingKeys(int16_t tableId, int keys, const char* target, const char* condition,
                                        const std::function<std::string(Rec&)>& tuple) {
    std::set<size_t> found;
    std::string values, names = "c0";
    for (int k = 1; k <= keys; ++k) names += ",c" + std::to_string(k);
    size_t ordinal = 0, first = 0;
    auto ask = [&] {
        if (values.empty()) return;
        for (const auto& row : Exec("SELECT v.c0 FROM (VALUES " + values + ") AS v(" + names + ") WHERE EXISTS (SELECT 1 FROM " +
                                    target + " WHERE " + condition + ")"))
            found.insert(row[0].as<size_t>());
        values.clear();
        first = ordinal;
    };
    ForEach(tableId, [&](Rec& r) {
        if (!values.empty()) values += ',';
        values += "(" + std::to_string(ordinal++) + "," + tuple(r) + ")";
        if (ordinal - first >= static_cast<size_t>(kRowsPerInsert)) ask();
    });
    ask();
    return found;
}

void Importer::Write(const std::string& sql) {
    EndRows();
    m_pending += sql;
    if (sql.empty() || sql.back() != ';') m_pending += ';';
    if (++m_pendingCount >= kWriteBatch || m_pending.size() >= kWriteBatchBytes) Flush();
}

void Importer::Flush() {
    EndRows();
    if (m_pending.empty()) return;
    std::string batch;
    batch.swap(m_pending);
    m_pendingCount = 0;
    m_tx.exec(batch);
}

std::string Importer::Amount(double value) const {
    std::string out;
    FormatString(out, "%.*f", m_amountDecimals, value);
    return out;
}

int Importer::AddRow(const std::string& number, const std::string& date, const char* labelUtf8,
                     const std::string& amount) {
    int row = m_list.InsertItem(m_list.GetItemCount(), number);
    m_list.SetItemText(row, 1, date);
    m_list.SetItemText(row, 2, Ansi(labelUtf8));
    m_list.SetItemText(row, 3, amount);
    return row;
}

void Importer::RefuseWithLastRow(RefusalKind kind) {
    for (int n = m_list.GetItemCount(); n > 1; --n) m_list.DeleteItem(0);
    throw Refusal(kind);
}

long Importer::MapUser(long userCode) const {
    auto it = m_userCodeMap.find(static_cast<int32_t>(userCode));
    return it == m_userCodeMap.end() ? userCode : it->second;
}

long Importer::DocumentStep(const std::string& keyCheck, const char* numberAnsi, uint32_t date,
                            const char* dateShown, const char* labelUtf8, double amount, long userCode) {
    return DocumentStep(Exists(keyCheck), numberAnsi, date, dateShown, labelUtf8, amount, userCode);
}

long Importer::DocumentStep(bool exists, const char* numberAnsi, uint32_t date, const char* dateShown,
                            const char* labelUtf8, double amount, long userCode) {
    int row = AddRow(numberAnsi, dateShown, labelUtf8, Amount(amount));
    m_importedDocDates.emplace_back(date, row);
    if (exists) RefuseWithLastRow(RefusalKind::kDuplicate);
    return MapUser(userCode);
}

void Importer::Run() {
    // The extra-column records are checked whole before anything is written.
    ReadExtraColumns();
    // The settings every statement of the run relies on hold for this transaction whatever
    // the session was left with. The lock makes runs into this database wait for each other,
    // so a second run of the same protocol finds the first one's documents.
    Exec("SELECT set_config('standard_conforming_strings','on',true),set_config('DateStyle','ISO, YMD',true),"
         "set_config('client_encoding','UTF8',true),set_config('search_path','public',true),"
         "pg_advisory_xact_lock(" + std::to_string(kAcceptLockKey) + ");");
    pqxx::result r = Exec("SELECT roundsigns FROM options LIMIT 1;");
    if (r.size() == 1) {
        long signs = r[0][0].is_null() ? 2 : r[0][0].as<long>(2);
        // A negative count would make no format; a huge one no sense.
        if (signs < 0) signs = 0;
        if (signs > 20) signs = 20;
        m_amountDecimals = static_cast<int>(signs);
    }

    AccountSteps();
    SettingsSteps13to16();
    UsersStep();
    SettingsSteps18to23();
    NomenclatureSteps();
    CurrencyCashSteps();
    EntryPartnerSteps();
    PurchaseSteps();
    InvoiceSteps();
    StockDocSteps();
    OrderDayReportSteps();
    ActSteps();
    BankDocSteps();
    PlaceholderUsers();
    // The closing is checked before the extra columns change anything.
    ClosedPeriodCheck();
    ExtraColumnPass();
    Step(0, 0);
    CashCustomerWarning();
    Flush();
    m_tx.commit();
}

void Importer::PlaceholderUsers() {
    const std::string digest = PlaceholderPasswordDigest();
    for (long code : m_usedUserCodes) {
        if (!Params("SELECT 1 FROM users WHERE usercode = $1", code).empty()) continue;
        const std::string name = "user" + std::to_string(code);
        const std::string login = FreeLogin(name);
        Params("INSERT INTO users (usercode,name,office,username,spassword,userposition) VALUES "
                         "($1,$2,'',$3,$4,2)",
                         code, name, login, digest);
        AddUserRow(name, name, login);
    }
}

void Importer::ClosedPeriodCheck() {
    if (m_importedDocDates.empty()) return;
    auto earliest = m_importedDocDates.front();
    for (const auto& entry : m_importedDocDates) {
        if (entry.first < earliest.first) earliest = entry;
    }
    SYSTEMTIME st;
    std::string date;
    FormatDate(SecondsToDateRec(earliest.first, st), "%Y-%m-%d %H:%M:%S", date);
    if (!Exists(FormatString(m_sql, "SELECT 1 FROM finishstock WHERE datefinishing>='%s' LIMIT 1;", date.c_str())))
        return;
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        if (row != earliest.second) m_list.DeleteItem(row);
    }
    throw Refusal(RefusalKind::kInClosedPeriod);
}

void Importer::CashCustomerWarning() {
    if (m_cashCount < 1) return;
    m_cashFilter += ")";
    pqxx::result r = Exec(FormatString(
        m_sql, "SELECT customercode,customer.name FROM customer WHERE paymethod=2 %s ORDER BY customercode;",
        m_cashFilter.c_str()));
    std::string text;
    for (const auto& row : r) {
        const std::string code = row["customercode"].is_null() ? "" : row["customercode"].c_str();
        text += code;
        text += " ";
        text += row["name"].is_null() ? "" : row["name"].c_str();
        text += ": ";
        for (const CashDocRow& cash : m_cashRows) {
            if (cash.customerCode != code) continue;
            text += cash.number + "/" + cash.date + "; ";
        }
        text += "\n";
    }
    if (text.empty()) return;
    std::string message;
    FormatString(message, "Следните безкасови ф-ри са на клиенти, които плащат в брой:\n\n%s", text.c_str());
    if (m_observer) m_observer->OnCashCustomerWarning(message);
}

void CheckProtocolFile(CFile& file) {
    if (file.GetLength() == 0) return;
    ValidateContainer(file);
    DBFile directory(file, 0u, static_cast<int16_t>(0));
    if (directory.TableId() != kDirectoryTableId)
        DBFile::ThrowDamaged(file, 0, 0, "no directory at the start of the file");
    std::vector<uint8_t> entry(directory.RecordSize());
    std::vector<uint32_t> positions;
    directory.Rewind();
    while (directory.ReadNext(entry.data())) positions.push_back(directory.LinkValue(2));
    for (uint32_t position : positions) {
        DBFile table(file, position, static_cast<int16_t>(0));
        std::vector<uint8_t> record(table.RecordSize());
        table.Rewind();
        while (table.ReadNext(record.data())) {
        }
    }
    // Opening by id also checks that each table's directory entry leads to its own header:
    // another table's header would hand out that table's records as this one's.
    for (int16_t id : kProtocolTableIds) {
        CRecordTable table(file, id, TableAccess::kReadOnly);
    }
}

void ImportProtocolFile(pqxx::connection_base& connection, ResultList& list, CFile& file, ImportObserver* observer) {
    // A damaged file must not reach the tables: the record-table layer appends the tables a
    // file lacks, and appending to a cut file could land on places its directory still names.
    CheckProtocolFile(file);
    Importer importer(connection, list, file, observer);
    importer.Run();
}

}  // namespace protocol_accept
