// The extra-column pass (step 91): column values the old layouts cannot carry, and whole
// statements, applied last so every row they name exists.
//
// The texts of these records become SQL as they stand, so they are held to what the protocol
// writer produces: table and column names are plain identifiers of data tables (never the
// users and their rights), a row condition is one expression (no statement separator), and a
// whole statement is one INSERT of an incoming-control row (dnevvhcon). Anything else could
// end or commit the importer's transaction, make a user an administrator, or do more than the
// file's rows need; such a record makes the file unacceptable as a damaged one. What is
// allowed runs inside the importer's transaction, with the session's rights, like every other
// statement of the run.
#include <cctype>
#include <cmath>
#include <vector>

#include "common/format.h"
#include "protocol_accept/importer_internal.h"

namespace protocol_accept {

bool IsPlainIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 63) return false;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

namespace {

// Tables a protocol never sets columns of: the users, their rights and the system catalogs.
bool IsProtectedTable(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kProtected[] = {"users", "user_menus", "menus", "enableusercmd"};
    for (const char* p : kProtected)
        if (lower == p) return true;
    return lower.compare(0, 3, "pg_") == 0;
}

// The words of a text outside quotes, upper-cased, up to `count` of them.
std::vector<std::string> LeadingWords(const std::string& sql, size_t count) {
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < count && i < sql.size()) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        std::string word;
        while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_'))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
        if (word.empty()) break;
        words.push_back(word);
    }
    return words;
}

// Statement texts separated at top-level semicolons (outside literals, quoted names, dollar
// quotes and comments); -1 when a quote or comment is left open.
int SplitCount(const std::string& sql, bool& trailingOnly) {
    int statements = 0;
    bool content = false;  // the current statement has more than blanks
    const size_t n = sql.size();
    for (size_t i = 0; i < n;) {
        const char c = sql[i];
        if (c == '\'') {
            // E'...' strings take backslash escapes even with standard-conforming strings.
            const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i < 2 || !(std::isalnum(static_cast<unsigned char>(sql[i - 2])) || sql[i - 2] == '_'));
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= n) return -1;
                if (escapes && sql[j] == '\\') {
                    ++j;
                    continue;
                }
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j + 1;
            content = true;
        } else if (c == '"') {
            size_t j = sql.find('"', i + 1);
            while (j != std::string::npos && j + 1 < n && sql[j + 1] == '"') j = sql.find('"', j + 2);
            if (j == std::string::npos) return -1;
            i = j + 1;
            content = true;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            i = j == std::string::npos ? n : j + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int depth = 1;
            size_t j = i + 2;
            while (depth > 0) {
                if (j + 1 >= n) return -1;
                if (sql[j] == '/' && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            i = j;
        } else if (c == '$' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_'))) {
            size_t j = i + 1;
            while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
            if (j < n && sql[j] == '$' && !(j > i + 1 && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
                const std::string tag = sql.substr(i, j - i + 1);
                size_t end = sql.find(tag, j + 1);
                if (end == std::string::npos) return -1;
                i = end + tag.size();
            } else {
                i = j;
            }
            content = true;
        } else if (c == ';') {
            // An empty statement (";;") counts for nothing.
            if (content) ++statements;
            content = false;
            ++i;
            if (statements > 0) {
                // Is there anything but blanks and semicolons after this point?
                size_t k = i;
                while (k < n && (std::isspace(static_cast<unsigned char>(sql[k])) || sql[k] == ';')) ++k;
                if (k < n) trailingOnly = false;
            }
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) content = true;
            ++i;
        }
    }
    if (content) ++statements;
    return statements;
}

}  // namespace

int CountStatements(const std::string& sql) {
    bool trailingOnly = true;
    return SplitCount(sql, trailingOnly);
}

void Importer::ExtraColumnPass() {
    std::string& sql = m_sql;
    Step(91, 3050);
    ForEach(3050, [&](Rec& r) {
        const long key = r.L("key");
        auto refuse = [&](const char* why) {
            std::string detail;
            FormatString(detail, "extra-column record %ld: %s", key, why);
            throw CFileException(CFileException::invalidFile, 0, m_file.GetFilePath(), detail);
        };
        const std::string table = r.U("tablename");
        const std::string column = r.U("colname");
        const std::string where = std::string(r.U("strwhere")) + r.U("reserved");
        const long kind = r.L("valkind");

        if (kind == 0 || kind == 1) {
            if (!IsPlainIdentifier(table) || !IsPlainIdentifier(column)) refuse("not a plain table or column name");
            if (IsProtectedTable(table)) refuse("the users and their rights are not set by a protocol");
            if (CountStatements("SELECT 1 WHERE " + where) != 1) refuse("the row condition is not one expression");
            if (kind == 0) {
                FormatString(sql, "UPDATE %s SET %s=%s WHERE %s;", table.c_str(), column.c_str(), r.Q("strvalue"),
                             where.c_str());
            } else {
                const double value = r.Dbl("fvalue");
                // Small magnitudes keep their digits in exponent form.
                if (value != 0.0 && std::fabs(value) < 1.0)
                    FormatString(sql, "UPDATE %s SET %s=%1.14e WHERE %s;", table.c_str(), column.c_str(), value,
                                 where.c_str());
                else
                    FormatString(sql, "UPDATE %s SET %s=%f WHERE %s;", table.c_str(), column.c_str(), value,
                                 where.c_str());
            }
        } else if (kind == 2) {
            bool trailingOnly = true;
            if (SplitCount(where, trailingOnly) != 1 || !trailingOnly) refuse("the statement is not one statement");
            if (LeadingWords(where, 3) != std::vector<std::string>{"INSERT", "INTO", "DNEVVHCON"})
                refuse("the statement is not an INSERT of an incoming-control row");
            FormatString(sql, "%s;", where.c_str());
        } else {
            refuse("unknown value kind");
        }
        Exec(sql);
    });
}

}  // namespace protocol_accept
