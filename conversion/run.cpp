#include "conversion/run.h"

#include <climits>
#include <cstring>

#include "common/codepage.h"
#include "common/format.h"
#include "oldformat/layout.h"

namespace {

// A batch goes to the server at this many statements or bytes, whichever comes first.
constexpr size_t kBatchStatements = 1000;
constexpr size_t kBatchBytes = 4u << 20;

// Length of "INSERT INTO name VALUES " (or "INSERT INTO name (columns) VALUES ") when the
// template is one such INSERT of one row whose prefix holds no placeholder; else 0.
size_t InsertPrefixLength(const char* templ) {
    if (std::strncmp(templ, "INSERT INTO ", 12) != 0) return 0;
    const char* values = std::strstr(templ, " VALUES (");
    const char* semicolon = std::strchr(templ, ';');
    if (!values || !semicolon || semicolon[1] != '\0') return 0;
    const size_t length = static_cast<size_t>(values - templ) + 8;
    if (std::memchr(templ, '%', length)) return 0;
    return length;
}

}  // namespace

std::string TableRecordText(int16_t table, long record) {
    std::string name;
    try {
        name = AnsiToUtf8String(LoadFileDescriptor(table).name);
    } catch (...) {
    }
    std::string text;
    FormatString(text, "Таблица %d (%s)", static_cast<int>(table), name.c_str());
    if (record > 0) {
        std::string r;
        text += FormatString(r, ", запис %ld", record);
    }
    return text;
}

void ConvertRun::Append(size_t prefixLength) {
    const std::string& s = statement;
    const size_t body = !s.empty() && s.back() == ';' ? s.size() - 1 : s.size();
    if (prefixLength && prefixLength <= body && m_openInsert.size() == prefixLength &&
        s.compare(0, prefixLength, m_openInsert) == 0) {
        m_script += ',';
        m_script.append(s, prefixLength, body - prefixLength);
        return;
    }
    if (!m_openInsert.empty()) {
        m_script += ';';
        m_openInsert.clear();
    }
    if (!m_script.empty()) m_script += '\n';
    m_script.append(s, 0, body);
    if (prefixLength && prefixLength <= body) m_openInsert = s.substr(0, prefixLength);
    else m_script += ';';
}

// The values of a statement that an integer column may not hold.
std::string ConvertRun::Format(const char* templ, const SqlArgs& args) {
    try {
        FormatStatement(statement, templ, args);
    } catch (const ValueRefused& e) {
        Refuse(e.what());
    }
    std::string wide;
    for (const SqlArg& a : args) {
        if (a.kind != SqlArg::kLong || (a.l >= INT32_MIN && a.l <= INT32_MAX)) continue;
        if (!wide.empty()) wide += ", ";
        wide += (a.field ? *a.field : std::string("?")) + " = " + std::to_string(a.l);
    }
    return wide;
}

void ConvertRun::Queue(const char* templ, const SqlArgs& args) {
    std::string wide = Format(templ, args);
    m_pending.push_back({statement, tableId, recordNumber, std::move(wide)});
    Append(InsertPrefixLength(templ));
    if (m_pending.size() >= kBatchStatements || m_script.size() >= kBatchBytes) Flush();
}

void ConvertRun::Flush() {
    if (m_pending.empty()) return;
    if (!m_openInsert.empty()) {
        m_script += ';';
        m_openInsert.clear();
    }
    std::vector<Pending> pending;
    pending.swap(m_pending);
    std::string script;
    script.swap(m_script);
    if (pending.size() > 1) {
        try {
            pqxx::subtransaction rows(tx, "rows");
            rows.exec(script);
            rows.commit();
            return;
        } catch (const pqxx::sql_error&) {
            // Rolled back to before the batch; the statements one by one find the culprit.
        }
    }
    for (const Pending& p : pending) {
        statement = p.statement;
        try {
            tx.exec(p.statement);
        } catch (const pqxx::sql_error& e) {
            RethrowForRecord(e, p.table, p.record, p.wideValues);
        }
    }
}

pqxx::result ConvertRun::Exec(const char* templ, const SqlArgs& args) {
    Flush();
    const std::string wide = Format(templ, args);
    try {
        return tx.exec(statement);
    } catch (const pqxx::sql_error& e) {
        if (recordNumber > 0) RethrowForRecord(e, tableId, recordNumber, wide);
        throw;
    }
}

pqxx::result ConvertRun::Migrate(const std::string& sql) {
    Flush();
    return tx.exec(sql);
}

void ConvertRun::Refuse(const std::string& what) {
    statement = TableRecordText(tableId, recordNumber) + ": " + what;
    throw RecordRefusal(statement, "", "");
}

void ConvertRun::RethrowForRecord(const pqxx::sql_error& e, int16_t table, long record, const std::string& wideValues) {
    if (dynamic_cast<const RecordRefusal*>(&e)) throw;
    std::string message = TableRecordText(table, record);
    // The server does not say which value an integer column could not hold.
    if (e.sqlstate() == "22003" && !wideValues.empty()) message += " (" + wideValues + ")";
    message += ": ";
    message += e.what();
    throw RecordRefusal(message, e.query(), e.sqlstate());
}
