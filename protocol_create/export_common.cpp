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

void CheckKeyTexts(const CRecordTable& table, const CRecord& rec, const pqxx::row& row, const FieldSource* map,
                   size_t count) {
    if (!g_pExportContext || !g_pExportContext->checkKeys || table.GetDescriptor().keyId == 0) return;
    // Key fields per table, found once.
    static std::map<int16_t, std::set<int>> s_keyFields;
    auto it = s_keyFields.find(table.TableId());
    if (it == s_keyFields.end()) {
        std::set<int> fields;
        if (auto key = LoadKeyLayout(table.GetDescriptor().keyId, table.GetRecordLayout()))
            for (const KeyPart& part : key->parts) fields.insert(part.field);
        it = s_keyFields.emplace(table.TableId(), std::move(fields)).first;
    }
    for (size_t i = 0; i < count; ++i) {
        int n = ResolveField(rec, map[i].field);
        const FieldDescriptor& f = rec.Layout().Field(n);
        if (f.type != kFieldPString || !it->second.count(n)) continue;
        std::string text = ColText(row, map[i].column);
        std::string problem = KeyTextProblem(text, static_cast<size_t>(f.size) - 1);
        if (!problem.empty())
            throw ProtocolRefusal(std::string(map[i].column) + " \"" + text + "\" " + problem);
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
