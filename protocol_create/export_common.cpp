#include "protocol_create/export_common.h"

#include "common/codepage.h"
#include "common/dates.h"
#include "oldformat/protocol_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

int32_t g_nUniAddKey = 0;
ProtocolExportOptions g_protocolExportOptions;
ExportContext* g_pExportContext = nullptr;

CRecordTable& ExportContext::Table(int16_t tableId) {
    auto& slot = m_tables[tableId];
    if (!slot) slot = std::make_unique<CRecordTable>(m_file, tableId);
    return *slot;
}

void ExportContext::Close() {
    for (auto& [id, table] : m_tables) table->Close();
    m_tables.clear();
}

CRecordTable* SharedTable(CFile& file, int16_t tableId) {
    if (!g_pExportContext || &g_pExportContext->File() != &file) return nullptr;
    return &g_pExportContext->Table(tableId);
}

std::vector<pqxx::row> SectionRows(pqxx::transaction_base& tx, const std::string& section, const std::string& sql) {
    if (g_pExportContext) {
        auto it = g_pExportContext->prefetched.find(section);
        if (it != g_pExportContext->prefetched.end()) {
            auto doc = it->second.find(g_pExportContext->currentDoc);
            return doc == it->second.end() ? std::vector<pqxx::row>() : doc->second;
        }
    }
    pqxx::result res = tx.exec(sql);
    return std::vector<pqxx::row>(res.begin(), res.end());
}

void PrefetchBy(pqxx::transaction_base& tx, const std::string& section, const std::string& sql,
                const std::set<std::string>& keys) {
    if (!g_pExportContext || keys.empty()) return;
    auto& byKey = g_pExportContext->prefetchedBy[section];
    pqxx::result res = tx.exec(sql);
    for (const auto& row : res) byKey[ColText(row, "zmt_key")].push_back(row);
    g_pExportContext->prefetchedKeys[section].insert(keys.begin(), keys.end());
}

std::vector<pqxx::row> RowsBy(pqxx::transaction_base& tx, const std::string& section, const std::string& key,
                              const std::string& sql) {
    if (g_pExportContext) {
        auto known = g_pExportContext->prefetchedKeys.find(section);
        if (known != g_pExportContext->prefetchedKeys.end() && known->second.count(key)) {
            const auto& byKey = g_pExportContext->prefetchedBy[section];
            auto rows = byKey.find(key);
            return rows == byKey.end() ? std::vector<pqxx::row>() : rows->second;
        }
    }
    pqxx::result res = tx.exec(sql);
    return std::vector<pqxx::row>(res.begin(), res.end());
}

void PrefetchSection(pqxx::transaction_base& tx, const std::string& section, const std::string& sql) {
    if (!g_pExportContext) return;
    auto& byDoc = g_pExportContext->prefetched[section];
    pqxx::result res = tx.exec(sql);
    for (const auto& row : res) byDoc[static_cast<size_t>(ColInt(row, "zmt_doc"))].push_back(row);
}

std::string DocumentName(DocumentKind kind, const std::string& number, const std::string& date) {
    std::string label = DocumentKindLabel(kind);
    if (label.empty()) label = "документ";
    return label + " № " + number + " от " + date;
}

std::string WholeSecondDate(const std::string& text) {
    COleDateTime dt;
    if (!ParseDateTimeText(text.c_str(), dt, true, true)) return text;
    return dt.Format("%Y-%m-%d %H:%M:%S").str();
}

const char* DocumentKindLabel(DocumentKind k) {
    switch (k) {
        case kind::kEntry: return "Счетоводна статия";
        case kind::kInvoice: case kind::kUnpaidInvoice: return "Фактура продажба";
        case kind::kPurchase: case kind::kUnpaidPurchase: return "Фактура покупка";
        case kind::kStockReceipt: return "Складова разписка";
        case kind::kRequest: return "Складово искане";
        case kind::kTransfer: return "Пред. сведение";
        case kind::kQuery: return "Заявка от клиент";
        case kind::kDayReport: return "Дневен отчет продажби";
        case kind::kBankIncome: return "Постъпления банка";
        case kind::kBankPayment: return "Плащания банка";
        case kind::kPko: return "ПКО в лева";
        case kind::kRko: return "РКО в лева";
        case kind::kAct: return "Акт за брак";
        case kind::kCurrencyIncome: return "Пост. във валута";
        case kind::kCurrencyPayment: return "Плащ. във валута";
        case kind::kOtherCurrencyIncome: return "Др.пост. във валута";
        case kind::kOtherCurrencyPayment: return "Др.плащ. във валута";
        default: return "";
    }
}

void WriteUniAdd(CRecordTable& table, CRecord& rec, const char* tableName, const char* colName,
                 const std::string& where, ValKind valkind, const std::string& strvalue, double fvalue) {
    // The importer accepts only the listed columns: a record outside the list would make the
    // whole protocol unacceptable where it arrives.
    if (valkind != kValStatement && !protocol_columns::IsListed(tableName, colName, valkind))
        throw std::logic_error(std::string("extra column not in the protocol's list: ") + tableName + "." + colName);
    rec.Clear();
    rec.SetInt("key", g_nUniAddKey);
    rec.SetTextUtf8("tablename", tableName);
    rec.SetTextUtf8("colname", colName);
    // Characters count in Windows-1251, one byte each.
    std::string cp = Utf8ToAnsiString(where);
    rec.SetText("strwhere", cp.substr(0, 255));
    if (cp.size() > 255) rec.SetText("reserved", cp.substr(255, 255));
    rec.SetInt("valkind", valkind);
    rec.SetTextUtf8("strvalue", strvalue);
    if (g_pExportContext && g_pExportContext->checkKeys) {
        // A condition or statement the receiving side cannot read back as written would name
        // another row, or none.
        if (valkind != kValStatement && (cp.size() > 510 || AnsiToUtf8String(cp) != where))
            g_pExportContext->Problem(std::string("условието на ") + tableName + "." + colName +
                                      " не се побира в стария формат");
        if (valkind == kValText) {
            std::string arriving = ArrivingText(strvalue, 255);
            if (arriving != strvalue) g_pExportContext->Changed(std::string(tableName) + "." + colName, strvalue, arriving);
        }
    }
    rec.SetDouble("fvalue", fvalue);
    table.Write(rec.Data());
    ++g_nUniAddKey;
}

void WriteExtraColumns(CRecordTable& table, CRecord& rec, const pqxx::row& row, const char* tableName,
                       const std::string& where, const ExtraColumn* cols, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        pqxx::field f = row[cols[i].column];
        if (f.is_null()) continue;
        if (cols[i].valkind == kValNumber)
            WriteUniAdd(table, rec, tableName, cols[i].column, where, kValNumber, "", ColDouble(row, cols[i].column));
        else
            WriteUniAdd(table, rec, tableName, cols[i].column, where, kValText, f.c_str(), 0);
    }
}

std::string ColText(const pqxx::row& row, const char* column) {
    pqxx::field f = row[column];
    return f.is_null() ? std::string() : std::string(f.c_str());
}

namespace {
double TextToDouble(const char* text) {
    if (!text || !*text) return 0;
    if (std::strcmp(text, "t") == 0) return 1;
    if (std::strcmp(text, "f") == 0) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end) throw std::invalid_argument(std::string("not a number: ") + text);
    return v;
}

int64_t TextToInt(const char* text) {
    double v = TextToDouble(text);
    if (!std::isfinite(v) || std::fabs(v) > 9.2e18) throw std::invalid_argument(std::string("number out of range: ") + text);
    return static_cast<int64_t>(std::trunc(v));
}
}  // namespace

double ColDouble(const pqxx::row& row, const char* column) {
    pqxx::field f = row[column];
    return f.is_null() ? 0.0 : TextToDouble(f.c_str());
}

int64_t ColInt(const pqxx::row& row, const char* column) {
    pqxx::field f = row[column];
    return f.is_null() ? 0 : TextToInt(f.c_str());
}

uint32_t DateTextTo1904(const std::string& text) {
    if (text.empty()) return 0;
    COleDateTime dt;
    if (!ParseDateTimeText(text.c_str(), dt, true, true)) return 0;
    SYSTEMTIME st;
    if (!dt.GetAsSystemTime(st)) return 0;
    uint32_t seconds = 0;
    if (!DateRecToSeconds(st, seconds)) return 0;
    return seconds;
}

std::string Quoted(std::string text) {
    SqlQuote(text, true);
    return text;
}

std::string QuotedInner(std::string text) {
    SqlQuote(text, false);
    return text;
}

int ResolveField(const CRecord& rec, const char* field) {
    const char* hash = std::strchr(field, '#');
    if (!hash) return rec.Field(field);
    const int occurrence = std::atoi(hash + 1);
    if (hash == field || occurrence < 1) throw std::invalid_argument(std::string("no field ") + field);
    return rec.Field(std::string(field, hash), occurrence);
}

void FillRecord(CRecord& rec, const pqxx::row& row, const FieldSource* map, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int n = ResolveField(rec, map[i].field);
        pqxx::field f = row[map[i].column];
        switch (rec.Layout().Field(n).type) {
            case kFieldPString:
                rec.SetTextUtf8(n, f.is_null() ? "" : f.c_str());
                break;
            case kFieldDate:
                rec.SetInt(n, f.is_null() ? 0 : DateTextTo1904(f.c_str()));
                break;
            case kFieldDouble:
                rec.SetDouble(n, f.is_null() ? 0.0 : TextToDouble(f.c_str()));
                break;
            default:
                rec.SetInt(n, f.is_null() ? 0 : TextToInt(f.c_str()));
                break;
        }
    }
}

std::string KeyTextProblem(const std::string& utf8, size_t capacity) {
    std::string cp = Utf8ToAnsiString(utf8);
    if (AnsiToUtf8String(cp) != utf8) return "съдържа знаци извън кодовата таблица Windows-1251";
    if (cp.size() > capacity) return "е по-дълъг от " + std::to_string(capacity) + " знака";
    return std::string();
}

std::string ArrivingText(const std::string& utf8, size_t capacity) {
    std::string cp = Utf8ToAnsiString(utf8);
    if (cp.size() > capacity) cp.resize(capacity);
    return AnsiToUtf8String(cp);
}

const char* CompanyTableOf(int16_t tableId) {
    static const std::map<int16_t, const char*> kTables = {
        {1000, "topbill"}, {1001, "topbillanalytic"}, {1200, "items"}, {1205, "hron"}, {1210, "analyticlong"},
        {1211, "analyticdouble"}, {1212, "analyticstring"}, {1400, "partida"}, {1401, "addfield"},
        {2452, "users"}, {7000, "stockinfo"}, {7100, "article"}, {7105, "articlestock"}, {7120, "articlebills"},
        {7200, "vendor"}, {7210, "vendormol"}, {7215, "vendoradditionalinfo"}, {7300, "customer"},
        {7310, "customermol"}, {7315, "customeradditionalinfo"}, {7400, "purchase"}, {7405, "purchaseitem"},
        {7407, "purchaseserviceitem"}, {7415, "unpaidpurchases"}, {7420, "purchase"}, {7700, "invoice"},
        {7705, "invoiceitem"}, {7707, "invoiceserviceitem"}, {7715, "unpaidinvoices"}, {7720, "invoice"},
        {8300, "stockreceipt"}, {8305, "stockitem"}, {8400, "request"}, {8405, "requestitem"}, {8700, "protocol"},
        {8705, "protocolitem"}, {9000, "query"}, {9005, "queryitem"}, {9007, "queryserviceitem"},
        {10000, "dayreport"}, {10005, "dayreportitem"}, {10007, "dayreportserviceitem"}, {11700, "act"},
        {11705, "actitem"}, {15000, "purchaseitem"}, {15003, "purchaseitem"}, {15010, "purchase"},
        {15100, "invoiceitem"}, {15103, "invoiceitem"}, {15110, "invoice"}, {23000, "nomenklcurrency"},
        {23020, "valutatable"}, {23030, "beginsaldobankval"}, {23101, "fixingrate"}, {23115, "incomedocval"},
        {23120, "outcomedocval"}, {23168, "otherincomesval"}, {23228, "otheroutcomesval"}, {23550, "pkoleva"},
        {23560, "pkolevabanknotes"}, {23600, "rkoleva"}, {23610, "rkolevabanknotes"}, {24030, "incomedocleva"},
        {24230, "outcomedocleva"}};
    auto it = kTables.find(tableId);
    return it == kTables.end() ? "" : it->second;
}

namespace {

// Master records: written again for every document that names them, the same each time.
bool MasterTable(int16_t tableId) {
    switch (tableId) {
        case 1000: case 1001: case 1400: case 1401: case 2452: case 7000: case 7100: case 7120: case 7200:
        case 7210: case 7215: case 7300: case 7310: case 7315: case 23000: case 23020: case 23030: case 23101:
            return true;
        default:
            return false;
    }
}

// Columns that name another row (a code or an account): cut or changed, the reference breaks.
bool ReferenceColumn(const char* column) {
    static const std::set<std::string> kColumns = {"stockcode", "fromstockcode", "tostockcode", "customercode",
                                                   "vendorcode", "articlecode", "bill", "banknumber",
                                                   "codevaluta", "numoflinkeddoc"};
    return kColumns.count(column) != 0;
}

// Record fields cut to their capacity whose whole text travels as an extra column of the row.
bool CarriedWholeElsewhere(int16_t tableId, const char* column) {
    const std::string c = column;
    switch (tableId) {
        case 7407: case 7707: case 9007: case 10007: return c == "name";
        case 7100: return c == "name" || c == "additionalname";
        case 1000: return c == "name";
        case 7720: return c == "dealplace" || c == "mol";
        default: return false;
    }
}

const std::set<int>& KeyFields(const CRecordTable& table) {
    static std::map<int16_t, std::set<int>> s_keyFields;
    auto it = s_keyFields.find(table.TableId());
    if (it == s_keyFields.end()) {
        std::set<int> fields;
        if (table.GetDescriptor().keyId != 0)
            if (auto key = LoadKeyLayout(table.GetDescriptor().keyId, table.GetRecordLayout()))
                for (const KeyPart& part : key->parts) fields.insert(part.field);
        it = s_keyFields.emplace(table.TableId(), std::move(fields)).first;
    }
    return it->second;
}

bool FitsField(int type, int64_t v) {
    switch (type) {
        case kFieldChar: return v >= INT8_MIN && v <= INT8_MAX;
        case kFieldByte: return v >= 0 && v <= UINT8_MAX;
        case kFieldShort: return v >= INT16_MIN && v <= INT16_MAX;
        case kFieldUShort: return v >= 0 && v <= UINT16_MAX;
        case kFieldLong: return v >= INT32_MIN && v <= INT32_MAX;
        case kFieldULong: return v >= 0 && v <= UINT32_MAX;
        default: return true;
    }
}

}  // namespace

void ExportContext::Problem(const std::string& text, size_t otherDoc) {
    auto name = [&](size_t i) { return i < documentNames.size() ? documentNames[i] : std::string("документ"); };
    std::string line = otherDoc == SIZE_MAX ? name(currentDoc) + ": " + text : text;
    if (!m_noted.insert("p\x1f" + line).second) return;
    problems.push_back(line);
    problemDocuments.insert(currentDoc);
    if (otherDoc != SIZE_MAX) problemDocuments.insert(otherDoc);
}

void ExportContext::Changed(const std::string& column, const std::string& from, const std::string& to) {
    if (!m_noted.insert("c\x1f" + column + '\x1f' + from).second) return;
    changes.push_back({currentDoc < documentNames.size() ? documentNames[currentDoc] : std::string(), column, from, to});
}

void ExportContext::Register(const CRecordTable& table, const CRecord& rec) {
    std::string key, whole(reinterpret_cast<const char*>(rec.Data()), rec.Size());
    if (table.GetDescriptor().keyId == 0) return;
    static std::map<int16_t, std::vector<std::pair<int, int>>> s_parts;
    auto& parts = s_parts[table.TableId()];
    if (parts.empty())
        if (auto layout = LoadKeyLayout(table.GetDescriptor().keyId, table.GetRecordLayout()))
            for (const KeyPart& part : layout->parts)
                parts.push_back({part.field, static_cast<int>(table.GetRecordLayout().Field(part.field).size)});
    for (const auto& [field, size] : parts) {
        const uint8_t* data = rec.FieldData(field);
        // A counted string counts up to its length; the bytes after it take no part.
        size_t n = rec.Layout().Field(field).type == kFieldPString ? std::min<size_t>(data[0] + 1u, size) : size;
        key.append(reinterpret_cast<const char*>(data), n).push_back('\0');
    }
    auto [it, fresh] = m_keys[table.TableId()].emplace(key, KeyOwner{currentDoc, whole});
    if (fresh || (MasterTable(table.TableId()) && it->second.record == whole)) return;
    auto name = [&](size_t i) { return i < documentNames.size() ? documentNames[i] : std::string("документ"); };
    const std::string where = "един и същ ключ в стария формат (таблица \"" + table.GetDescriptor().name + "\"): ";
    if (it->second.doc == currentDoc)
        Problem(where + "два реда на " + name(currentDoc), currentDoc);
    else
        Problem(where + name(it->second.doc) + ", " + name(currentDoc), it->second.doc);
}

void CheckRecord(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                 size_t count) {
    ExportContext* ctx = g_pExportContext;
    if (!ctx || !ctx->checkKeys) return;
    const std::set<int>& keyFields = KeyFields(table);
    const std::string company = CompanyTableOf(table.TableId());
    for (size_t i = 0; i < count; ++i) {
        int n = ResolveField(rec, map[i].field);
        const FieldDescriptor& f = rec.Layout().Field(n);
        pqxx::field value = row[map[i].column];
        if (value.is_null()) continue;
        const std::string text = value.c_str();
        if (f.type == kFieldPString) {
            const size_t capacity = static_cast<size_t>(f.size) - 1;
            if (keyFields.count(n) || ReferenceColumn(map[i].column)) {
                std::string problem = KeyTextProblem(text, capacity);
                if (!problem.empty()) ctx->Problem(std::string(map[i].column) + " \"" + text + "\" " + problem);
            } else if (!CarriedWholeElsewhere(table.TableId(), map[i].column)) {
                std::string arriving = ArrivingText(text, capacity);
                if (arriving != text) ctx->Changed(company + "." + map[i].column, text, arriving);
            }
        } else if (f.type == kFieldDate) {
            if (!text.empty() && rec.GetInt(n) == 0 && WholeSecondDate(text) != "1904-01-01 00:00:00")
                ctx->Problem(std::string(map[i].column) + " \"" + text +
                             "\" е извън обхвата на стария формат (1904-01-01 00:00:00 до 2040-02-06 06:28:15)");
        } else if (f.type != kFieldDouble && f.type != kFieldPString) {
            double v = TextToDouble(text.c_str());
            if (!std::isfinite(v) || std::fabs(v) > 9.2e18 || !FitsField(f.type, static_cast<int64_t>(std::trunc(v))))
                ctx->Problem(std::string(map[i].column) + " " + text + " не се побира в полето на стария формат");
        }
    }
}

UniAddScope::UniAddScope(CFile* file, CRecordTable* table, CRecord* rec) : m_table(table), m_rec(rec) {
    if (!m_table) m_table = SharedTable(*file, kUniAddTableId);
    if (!m_table) {
        m_ownTable = std::make_unique<CRecordTable>(*file, kUniAddTableId);
        m_table = m_ownTable.get();
    }
    if (!m_rec) {
        m_ownRec = std::make_unique<CRecord>(m_table->GetRecordLayout());
        m_rec = m_ownRec.get();
    }
}

void UniAddScope::Finish() {
    if (m_ownTable) m_ownTable->Close();
}
