/*
 * Collects the statements of a conversion run into batches for PostgreSQL and turns failures into
 * messages that name the table and record. Queue formats a statement and stores it twice: as plain
 * text in m_pending for a replay, and in m_segments as a COPY line or part of a multi-row INSERT.
 * Flush empties both together, sending the segments first and falling back to the single
 * statements when the server refuses them. Rows stay in memory until a limit is reached or Flush
 * is called, so code that reads converted rows, or ends the run, must flush first.
 */
#include "conversion/run.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include <pqxx/tablewriter>

#include "common/codepage.h"
#include "common/copy_text.h"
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
    // The first semicolon must be the last character, which rules out templates of several
    // statements.
    if (!values || !semicolon || semicolon[1] != '\0') return 0;
    // The 8 covers " VALUES " with both blanks, so the prefix ends just before the parenthesis:
    // for "INSERT INTO cashiers VALUES (%ld,%s);" it is 12 + 8 + 8 = 28.
    const size_t length = static_cast<size_t>(values - templ) + 8;
    // A placeholder in the prefix would make its length and text vary by record, and rows could
    // not be joined by comparing it.
    if (std::memchr(templ, '%', length)) return 0;
    return length;
}

}  // namespace

std::string TableRecordText(int16_t table, long record) {
    std::string name;
    // This text is built for failure messages, so a layout that cannot be loaded must not replace
    // the real error; the parentheses then stay empty.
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

std::string WhereText(int16_t table, long record, const char* step) {
    return step ? std::string(step) : TableRecordText(table, record);
}

namespace {

// "INSERT INTO name VALUES (p,p,...);" with every p one of %s, '%s', %ld, %lu, a double
// conversion, TRUE, FALSE or digits: the items, or false.
bool ParsePlainInsert(const char* templ, std::string& table, std::vector<ConvertRun::CopyPlan::Item>& items) {
    const std::string t = templ;
    const std::string head = "INSERT INTO ";
    const size_t values = t.find(" VALUES (");
    // 11 is the length of " VALUES (" plus ");", so the substring length computed below cannot go
    // negative.
    if (t.compare(0, head.size(), head) != 0 || values == std::string::npos || t.size() < values + 11 ||
        t.compare(t.size() - 2, 2, ");") != 0)
        return false;
    table = t.substr(head.size(), values - head.size());
    // A column list or a quoted name is rejected, because PlanFor takes the columns in table order
    // and folds the name to lower case.
    if (table.find_first_of(" (\"") != std::string::npos) return false;
    const std::string body = t.substr(values + 9, t.size() - 2 - (values + 9));
    size_t from = 0;
    // The <= lets an empty last item be seen and rejected, as in "()" or after a trailing comma.
    // Splitting at every comma is enough: coalesce(%s,0) falls into pieces that match no form. On
    // false, items may be partly filled and must be dropped.
    while (from <= body.size()) {
        size_t comma = body.find(',', from);
        if (comma == std::string::npos) comma = body.size();
        const std::string item = body.substr(from, comma - from);
        if (item == "%s") items.push_back({'t', ""});
        else if (item == "'%s'") items.push_back({'d', ""});
        else if (item == "%ld" || item == "%lu") items.push_back({'l', item});
        else if (item == "TRUE" || item == "FALSE" ||
                 (!item.empty() && item.find_first_not_of("0123456789") == std::string::npos))
            items.push_back({'c', item});
        else if (item.size() >= 2 && item[0] == '%' && (item.back() == 'f' || item.back() == 'e') &&
                 item.find_first_not_of("%0123456789.fe") == std::string::npos)
            items.push_back({'f', item});
        else return false;
        from = comma + 1;
    }
    return true;
}

// A quoted literal's text for COPY: apostrophes undoubled, then COPY's own escapes.
void AppendCopyText(std::string& line, const std::string& literal, bool quoted) {
    const size_t begin = quoted ? 1 : 0;
    const size_t end = quoted && literal.size() >= 2 ? literal.size() - 1 : literal.size();
    for (size_t i = begin; i < end; ++i) {
        const char c = literal[i];
        // Skips the first apostrophe of a pair, so 'O''Brien' gives O'Brien; the bound keeps the
        // closing quote from being taken as the second one.
        if (quoted && c == '\'' && i + 1 < end && literal[i + 1] == '\'') ++i;
        AppendCopyChar(line, c);
    }
}

}  // namespace

const ConvertRun::CopyPlan* ConvertRun::PlanFor(const char* templ) {
    // Records of a table mostly come with the template of the record before.
    if (m_lastPlan && std::strcmp(templ, m_lastPlan->first.c_str()) == 0) return m_lastPlan->second.get();
    auto found = m_plans.find(templ);
    if (found != m_plans.end()) {
        // Pointers to elements of an unordered_map survive rehashing, so this one stays valid as
        // more templates are added; the same holds for plan->columns.
        m_lastPlan = &*found;
        return found->second.get();
    }
    auto plan = std::make_unique<CopyPlan>();
    // A template without a COPY form is cached as null, so it is parsed only once.
    if (!ParsePlainInsert(templ, plan->table, plan->items)) plan.reset();
    if (plan) {
        auto columns = m_columns.find(plan->table);
        if (columns == m_columns.end()) {
            // Unquoted names fold to lower case, as in the INSERT.
            std::string name = plan->table;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::vector<std::string> names;
            // attnum order is the order in which an INSERT without a column list fills the table;
            // system and dropped columns are left out. The list is read once per table, so its
            // columns must not change after that.
            for (const auto& row : tx.exec("SELECT attname FROM pg_attribute WHERE attrelid=" + tx.quote(name) +
                                           "::regclass AND attnum>0 AND NOT attisdropped ORDER BY attnum;"))
                names.push_back(SqlQuoteIdent(row[0].c_str()));
            columns = m_columns.emplace(plan->table, std::move(names)).first;
        }
        // With more values than columns no COPY can be set up; the statement goes as an INSERT and
        // the server reports the mismatch. Fewer values are fine: they fill the leading columns,
        // as in the INSERT.
        if (columns->second.size() < plan->items.size()) {
            plan.reset();
        } else {
            plan->columns = &columns->second;
        }
    }
    m_lastPlan = &*m_plans.emplace(templ, std::move(plan)).first;
    return m_lastPlan->second.get();
}

void ConvertRun::CloseInsert() {
    // A non-empty m_openInsert means that the last segment ends in an INSERT still lacking its
    // semicolon.
    if (m_openInsert.empty()) return;
    m_segments.back().text += ';';
    m_openInsert.clear();
}

void ConvertRun::AppendCopy(const CopyPlan& plan, const SqlArgs& args) {
    // Only the last segment is ever extended, which keeps the rows in the order they were queued.
    // An SQL segment has an empty copyTable and so never matches.
    if (m_segments.empty() || m_segments.back().copyTable != plan.table ||
        m_segments.back().columns.size() != plan.items.size()) {
        // Has to precede the new segment, because CloseInsert writes to whichever segment is last.
        CloseInsert();
        m_segments.emplace_back();
        m_segments.back().copyTable = plan.table;
        m_segments.back().columns.assign(plan.columns->begin(), plan.columns->begin() + static_cast<long>(plan.items.size()));
    }
    // Numbers are copied out of the statement text through m_spans, so this must run while both
    // still belong to the record just formatted.
    std::string line;
    size_t next = 0;  // constants take no argument
    for (size_t i = 0; i < plan.items.size(); ++i) {
        if (i) line += '\t';
        if (plan.items[i].kind == 'c') {
            line += plan.items[i].spec;
            continue;
        }
        // For (%s,TRUE,%ld) the third item takes args[1] and m_spans[1], as TRUE uses up neither.
        const SqlArg& a = args[next++];
        switch (plan.items[i].kind) {
            case 't': AppendCopyText(line, a.text, true); break;
            case 'd': AppendCopyText(line, a.text, false); break;
            // Numbers as the statement has them, formatted by the same conversion.
            default: line.append(statement, m_spans[next - 1].first, m_spans[next - 1].second); break;
        }
    }
    m_segments.back().lines.push_back(std::move(line));
}

void ConvertRun::AppendStatement(size_t prefixLength) {
    const std::string& s = statement;
    const size_t body = !s.empty() && s.back() == ';' ? s.size() - 1 : s.size();
    // Joins the row to the open INSERT when the prefixes are equal: (1,'a') followed by (2,'b')
    // becomes VALUES (1,'a'),(2,'b').
    if (prefixLength && prefixLength <= body && m_openInsert.size() == prefixLength &&
        s.compare(0, prefixLength, m_openInsert) == 0) {
        m_segments.back().text += ',';
        m_segments.back().text.append(s, prefixLength, body - prefixLength);
        return;
    }
    CloseInsert();
    if (m_segments.empty() || !m_segments.back().copyTable.empty()) m_segments.emplace_back();
    std::string& text = m_segments.back().text;
    if (!text.empty()) text += '\n';
    text.append(s, 0, body);
    // The INSERT is left open for further rows and CloseInsert ends it; a statement without a
    // usable prefix is ended at once.
    if (prefixLength && prefixLength <= body) m_openInsert = s.substr(0, prefixLength);
    else text += ';';
}

std::string ConvertRun::Format(const char* templ, const SqlArgs& args) {
    try {
        FormatStatement(statement, templ, args, &m_spans);
    } catch (const ValueRefused& e) {
        Refuse(e.what());
    }
    std::string wide;
    for (const SqlArg& a : args) {
        // Values outside -2147483648..2147483647 are only noted, not refused, since the column may
        // be wider; the note is used if the server reports an overflow.
        if (a.kind != SqlArg::kLong || (a.l >= INT32_MIN && a.l <= INT32_MAX)) continue;
        if (!wide.empty()) wide += ", ";
        wide += (a.field ? *a.field : std::string("?")) + " = " + std::to_string(a.l);
    }
    return wide;
}

void ConvertRun::Queue(const char* templ, const SqlArgs& args) {
    std::string wide = Format(templ, args);
    // The place is stored with the statement because an error may surface many records later. The
    // text is copied, not moved, as the appending below still reads it.
    m_pending.push_back({statement, tableId, recordNumber, step, std::move(wide)});
    m_bytes += statement.size();
    if (const CopyPlan* plan = PlanFor(templ)) AppendCopy(*plan, args);
    else AppendStatement(InsertPrefixLength(templ));
    // Checked after adding, so a batch can exceed the byte limit by part of its last statement.
    if (m_pending.size() >= kBatchStatements || m_bytes >= kBatchBytes) Flush();
}

void ConvertRun::SendBatch(const std::vector<Segment>& segments) {
    // Works as a savepoint: leaving by an exception before commit undoes just this batch and keeps
    // tx usable for the replay.
    pqxx::subtransaction rows(tx, "rows");
    for (const Segment& s : segments) {
        if (s.copyTable.empty()) {
            rows.exec(s.text);
            continue;
        }
        // libpqxx 6 marks its raw COPY writer deprecated; its successor only writes typed rows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        pqxx::tablewriter copy(rows, s.copyTable, s.columns.begin(), s.columns.end());
#pragma GCC diagnostic pop
        for (const std::string& line : s.lines) copy.write_raw_line(line);
        // Ends the COPY and brings up its errors; the connection can take no other statement
        // before that.
        copy.complete();
    }
    rows.commit();
}

void ConvertRun::Flush() {
    if (m_pending.empty()) return;
    CloseInsert();
    // The queue is swapped out before anything is sent, so it is empty even if an exception leaves
    // this function and nothing is sent twice.
    std::vector<Pending> pending;
    pending.swap(m_pending);
    std::vector<Segment> segments;
    segments.swap(m_segments);
    m_bytes = 0;
    // A lone statement needs no batch, since running it directly already identifies it on failure.
    if (pending.size() > 1) {
        try {
            SendBatch(segments);
            return;
        } catch (const pqxx::sql_error&) {
            // Rolled back to before the batch; the statements one by one find the culprit.
        }
    }
    // If every statement passes on its own, the rows are in and Flush returns normally.
    for (const Pending& p : pending) {
        // The failure box shows this text, which must be the failing statement and not the one
        // formatted last.
        statement = p.statement;
        try {
            tx.exec(p.statement);
        } catch (const pqxx::sql_error& e) {
            RethrowForRecord(e, p.table, p.record, p.step, p.wideValues);
        }
    }
}

pqxx::result ConvertRun::Migrate(const std::string& sql) {
    // Queued rows go first so that the statement sees them. An error of the statement itself
    // passes on without a record name.
    Flush();
    return tx.exec(sql);
}

void ConvertRun::Refuse(const std::string& what) {
    statement = WhereText(tableId, recordNumber, step) + ": " + what;
    throw RecordRefusal(statement, "", "");
}

void ConvertRun::RethrowForRecord(const pqxx::sql_error& e, int16_t table, long record, const char* step,
                                  const std::string& wideValues) {
    // Rethrows the exception being handled, so this function may only be called from a catch
    // block; it keeps the place from being named twice.
    if (dynamic_cast<const RecordRefusal*>(&e)) throw;
    std::string message = WhereText(table, record, step);
    // The server does not say which value an integer column could not hold.
    if (e.sqlstate() == "22003" && !wideValues.empty()) message += " (" + wideValues + ")";
    message += ": ";
    message += e.what();
    // The query and SQLSTATE are carried over, so a handler further up can still tell the kind of
    // error.
    throw RecordRefusal(message, e.query(), e.sqlstate());
}
