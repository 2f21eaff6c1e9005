/*
 * Checks the SQL of an archive as it arrives in pieces, hands table data and sequence values to
 * the sink, and raises DumpFormError with a line number for text outside the accepted form. Feed
 * works in two modes: outside COPY data it assembles whole lines for Line, which sorts them into
 * comments, psql commands and statements; inside, CopyBytes scans the bytes with state that
 * survives from one piece to the next. A COPY statement enters the data mode and its end line
 * leaves it. Finish has to follow the last Feed, since a cut archive shows only there.
 */
#include "dbmaint/dump_reader.h"

#include <cstring>
#include <map>

namespace {

// Limits what m_partial can grow to: Feed tests a line still without its end, Line a finished one.
// Data lines have their own limit, m_maxDataLine.
constexpr std::size_t kMaxStatementLine = 64 * 1024;
constexpr std::size_t kMaxNameBytes = 63;  // the server's longest name
constexpr std::size_t kMaxTables = 4096;   // a company has about a hundred
const char kHeader[] = "-- PostgreSQL database dump";
const char kCompletion[] = "-- PostgreSQL database dump complete";
const char kLastTable[] = "user_menus";  // the earlier form's last dump
const char* const kRequiredTables[] = {"users", "user_menus"};

// The start of a line for a message: at most 60 bytes, whole UTF-8 characters.
std::string Excerpt(const std::string& line) {
    if (line.size() <= 60) return line;
    // The byte at end is the first one cut off. While it is a UTF-8 continuation byte the cut
    // would split a character, so it moves back: a two-byte letter in bytes 59 and 60 gives end =
    // 59.
    std::size_t end = 60;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end) + "...";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// As the server folds a bare word: ASCII letters only.
std::string AsciiLower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

struct Token {
    enum Kind { kWord, kQuotedName, kString, kNumber, kPunct, kEnd } kind;
    std::string text;  // a bare word lower-cased (ASCII), as the server folds it
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// OR with 0x20 maps 'A'-'Z' onto 'a'-'z', so one range test covers both cases. Bytes from 0x80 up
// are parts of UTF-8 characters and count as letters, so a Cyrillic name can stand without quotes.
bool WordStart(unsigned char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }
bool WordChar(unsigned char c) { return WordStart(c) || IsDigit(c) || c == '$'; }

// One statement line as tokens. Throws std::invalid_argument with the reason.
std::vector<Token> Tokens(const std::string& line, bool standardStrings) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '"' || c == '\'') {
            std::string text;
            bool closed = false;
            for (++i; i < n; ++i) {
                if (line[i] == static_cast<char>(c)) {
                    // A doubled quote stands for one quote inside the text: 'it''s' becomes it's.
                    // A single one ends the token.
                    if (i + 1 < n && line[i + 1] == static_cast<char>(c)) {
                        text += line[++i];
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                // With the setting off the server reads a backslash as an escape, so the text
                // taken here would differ from the server's. Such a string is refused rather than
                // decoded.
                if (c == '\'' && line[i] == '\\' && !standardStrings)
                    throw std::invalid_argument("обратна наклонена черта в текст при standard_conforming_strings = off");
                text += line[i];
            }
            if (!closed) throw std::invalid_argument("незатворени кавички");
            if (c == '"' && text.empty()) throw std::invalid_argument("празно име в кавички");
            out.push_back({c == '"' ? Token::kQuotedName : Token::kString, text});
        } else if (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(static_cast<unsigned char>(line[i + 1])))) {
            std::size_t j = i + 1;
            while (j < n && IsDigit(static_cast<unsigned char>(line[j]))) ++j;
            // The length includes the sign; the lowest 64-bit value, -9223372036854775808, has
            // exactly 20 characters.
            if (j - i > 20) throw std::invalid_argument("твърде голямо число");
            out.push_back({Token::kNumber, line.substr(i, j - i)});
            i = j;
        } else if (WordStart(c)) {
            std::size_t j = i + 1;
            while (j < n && WordChar(static_cast<unsigned char>(line[j]))) ++j;
            out.push_back({Token::kWord, AsciiLower(line.substr(i, j - i))});
            i = j;
        } else if (std::strchr("(),;.=", c)) {
            out.push_back({Token::kPunct, std::string(1, static_cast<char>(c))});
            ++i;
        } else {
            throw std::invalid_argument("неочакван знак");
        }
    }
    // The closing kEnd token lets Parser::Peek read without a bounds check.
    out.push_back({Token::kEnd, std::string()});
    return out;
}

// A walk over the tokens of one statement.
class Parser {
public:
    // The parser goes forward only: a method either steps past the token it expected or throws
    // through Fail. None of its callers may step past kEnd, or Peek would read beyond the vector.
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}
    const Token& Peek() const { return m_tokens[m_pos]; }
    // A quoted name does not match here, so "copy" in double quotes is a name and never the
    // keyword.
    bool IsWord(const char* word) const { return Peek().kind == Token::kWord && Peek().text == word; }
    bool IsPunct(char c) const { return Peek().kind == Token::kPunct && Peek().text[0] == c; }
    void Word(const char* word) {
        if (!IsWord(word)) Fail();
        ++m_pos;
    }
    void Punct(char c) {
        if (!IsPunct(c)) Fail();
        ++m_pos;
    }
    std::string Take(Token::Kind kind) {
        if (Peek().kind != kind) Fail();
        return m_tokens[m_pos++].text;
    }
    // Bare words arrive lower-cased and quoted names as written, so Users and users are the same
    // name while "Users" is another.
    std::string Name() {
        if (Peek().kind != Token::kWord && Peek().kind != Token::kQuotedName) Fail();
        return m_tokens[m_pos++].text;
    }
    // schema.name or name; the schema "" when not given.
    std::pair<std::string, std::string> QualifiedName() {
        // public.users gives {public, users}. A third part is not consumed; its dot then fails
        // whatever check the caller makes next.
        std::string first = Name();
        if (!IsPunct('.')) return {std::string(), first};
        ++m_pos;
        return {first, Name()};
    }
    bool Bool() {
        const std::string word = Take(Token::kWord);
        if (word == "true") return true;
        if (word == "false") return false;
        Fail();
    }
    // ";" and nothing after it: one statement a line, as pg_dump writes them.
    void End() {
        Punct(';');
        if (Peek().kind != Token::kEnd) Fail();
    }
    // The exception carries no text, which Statement takes as the sign to use its general refusal.
    // Reasons from Tokens do have text and are shown.
    [[noreturn]] static void Fail() { throw std::invalid_argument(std::string()); }

private:
    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

bool IsBoolWord(const std::string& word) {
    for (const char* w : {"on", "off", "true", "false"})
        if (word == w) return true;
    return false;
}

// The settings pg_dump writes at the head of a dump, each with the values it may take.
enum class SettingValue { kAny, kBool, kEncoding, kXmlOption };
// This is a list of what is allowed: Statement refuses a SET of any name not found here, apart
// from search_path, which it handles itself.
const std::map<std::string, SettingValue>& Settings() {
    static const std::map<std::string, SettingValue> settings = {
        {"statement_timeout", SettingValue::kAny},
        {"lock_timeout", SettingValue::kAny},
        {"idle_in_transaction_session_timeout", SettingValue::kAny},
        {"transaction_timeout", SettingValue::kAny},
        {"client_encoding", SettingValue::kEncoding},
        {"standard_conforming_strings", SettingValue::kBool},
        {"check_function_bodies", SettingValue::kBool},
        {"xmloption", SettingValue::kXmlOption},
        {"client_min_messages", SettingValue::kAny},
        {"row_security", SettingValue::kBool},
        {"escape_string_warning", SettingValue::kBool},
        {"default_with_oids", SettingValue::kBool},
        {"default_tablespace", SettingValue::kAny},
        {"default_table_access_method", SettingValue::kAny},
    };
    return settings;
}

}  // namespace

DumpFormError::DumpFormError(long line, const std::string& reason)
    : std::runtime_error("ред " + std::to_string(line) + ": " + reason), m_line(line), m_reason(reason) {}

// With a null sink the archive is checked in the same way but nothing is handed on.
DumpReader::DumpReader(DumpSink* sink, std::size_t maxDataLine) : m_sink(sink), m_maxDataLine(maxDataLine) {}

void DumpReader::Refuse(const std::string& reason) const { throw DumpFormError(m_line, reason); }

// m_line counts finished lines, and a data line is counted only at its newline, so the faulty line
// is m_line + 1. m_tables has an entry whenever data is being read, because Statement adds the
// table before it sets m_inCopy.
void DumpReader::RefuseData(const std::string& reason) const {
    throw DumpFormError(m_line + 1, reason + " в данните на таблица " + Excerpt(m_tables.back()) + " (започнати на ред " +
                                        std::to_string(m_copyLine) + ")");
}

// Pieces may end anywhere, even inside a character or between a backslash and the byte after it.
// Outside data the unfinished line waits in m_partial; inside data nothing is gathered, so memory
// does not grow with the size of a table.
void DumpReader::Feed(const char* data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        if (m_inCopy) {
            p = CopyBytes(p, end);
            continue;
        }
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            m_partial.append(p, end);
            // Tested before the newline is seen, so input without line ends cannot fill memory.
            if (!m_inCopy && m_partial.size() > kMaxStatementLine) {
                ++m_line;
                Refuse("твърде дълъг ред извън данните на таблица");
            }
            return;
        }
        // Counted before the line is examined, so that a refusal from Line names this line.
        ++m_line;
        // A line that lies wholly in this piece is passed on directly; only one begun in an
        // earlier piece is joined in m_partial.
        if (m_partial.empty()) {
            Line(p, static_cast<std::size_t>(nl - p));
        } else {
            m_partial.append(p, nl);
            Line(m_partial.data(), m_partial.size());
            m_partial.clear();
        }
        // If the line was a COPY statement, m_inCopy is now set and the next pass gives the first
        // byte after the newline to CopyBytes.
        p = nl + 1;
    }
}

namespace {

// The bytes COPY text gives a meaning to; all others are data as they stand.
struct SpecialBytes {
    bool is[256] = {};
    SpecialBytes() { is['\\'] = is['\r'] = is['\n'] = true; }
};
const SpecialBytes kSpecial;

}  // namespace

// Reads data from p and returns where it stopped: end, or the byte after the block's end line,
// which Feed then treats as ordinary lines again. Bytes go to the sink in spans as long as
// possible, newlines included, but the end line itself is not passed on. What a later piece needs
// to know is held in members: m_endMark, m_escaped, m_carriageReturn and m_lineBytes.
const char* DumpReader::CopyBytes(const char* p, const char* const end) {
    const char* span = p;  // from here on, the bytes of this piece not yet handed on
    auto handOn = [&](const char* to) {
        if (to > span && m_sink) m_sink->CopyData(span, static_cast<std::size_t>(to - span));
        span = to;
    };
    while (p < end) {
        const char c = *p;
        // m_endMark counts how much of the end line has been seen: 1 after the backslash, 2 after
        // "\." and 3 after "\." with a carriage return. A newline at 2 or 3 ends the block; other
        // bytes at that point are refused.
        if (m_endMark) {
            // The line began with a backslash: the block's end line, or data.
            if (m_endMark == 1 && c != '.') {
                // An escape at a line's start: the held backslash is data after all.
                m_endMark = 0;
                // The backslash may have been the last byte of an earlier piece, so it is sent
                // from a literal. Then c is read again as the escaped byte: for "\N" at a line's
                // start m_lineBytes becomes 1 here and 2 after the N.
                if (m_sink) m_sink->CopyData("\\", 1);
                m_lineBytes = 1;
                m_escaped = true;
                continue;
            }
            if (m_endMark == 1 || (m_endMark == 2 && c == '\r')) {
                ++m_endMark;
                // Moving span along with p keeps the bytes of the mark out of what the sink gets.
                span = ++p;
                continue;
            }
            if (c != '\n') RefuseData("\\. с още знаци след него на реда");
            m_endMark = 0;
            ++m_line;
            EndOfBlock();
            return p + 1;
        }
        // A carriage return is accepted only directly before the newline. The flag is a member, so
        // this also works when the two fall into different pieces.
        if (m_carriageReturn && c != '\n')
            RefuseData("знак за връщане на каретката (\\r) вътре в ред; в данните той се пише \\r");
        // The byte after a backslash is taken without looking it up in kSpecial, so the second of
        // two backslashes does not start another escape.
        if (m_escaped) {
            m_escaped = false;
            if (c == '\n' || c == '\r') RefuseData("обратна наклонена черта в края на ред");
            if (c == '.') RefuseData("\\. вътре в ред: сървърът би приключил данните на таблицата там");
            ++m_lineBytes;
            ++p;
            continue;
        }
        // Runs over ordinary bytes in one go; tabs between columns are among them, since columns
        // are not told apart here.
        const char* plain = p;
        while (p < end && !kSpecial.is[static_cast<unsigned char>(*p)]) ++p;
        m_lineBytes += static_cast<std::size_t>(p - plain);
        // Tested after each run, so an overlong line is refused without waiting for its end. The
        // count includes backslashes but neither the newline nor a carriage return before it.
        if (m_lineBytes > m_maxDataLine)
            RefuseData("ред, по-дълъг от " + std::to_string(m_maxDataLine) + " байта, какъвто сървърът не приема,");
        if (p == end) break;
        switch (*p) {
            case '\\':
                if (m_lineBytes == 0) {
                    // Held back until the next bytes show whether this is the block's end.
                    handOn(p);
                    m_endMark = 1;
                    span = ++p;
                } else {
                    m_escaped = true;
                    ++m_lineBytes;
                    ++p;
                }
                break;
            case '\r':
                // Once a line of the block has ended in a bare newline, a carriage return cannot
                // belong to a line end.
                if (m_carriageReturn || m_lineEnd == LineEnd::kNewLine)
                    RefuseData("знак за връщане на каретката (\\r) вътре в ред; в данните той се пише \\r");
                m_carriageReturn = true;
                ++p;
                break;
            default:  // '\n'
                // The first data line fixes the line ending for the block and later ones must
                // match it. Statement sets m_lineEnd back to unknown, so the next table may use
                // the other form.
                if (m_carriageReturn)
                    m_lineEnd = LineEnd::kCarriageReturnNewLine;
                else if (m_lineEnd == LineEnd::kCarriageReturnNewLine)
                    RefuseData("ред, завършващ иначе (без \\r) от първия ред на данните,");
                else
                    m_lineEnd = LineEnd::kNewLine;
                m_carriageReturn = false;
                m_lineBytes = 0;
                ++m_rows;
                ++m_line;
                ++p;
                break;
        }
    }
    handOn(p);
    return p;
}

void DumpReader::EndOfBlock() {
    m_inCopy = false;
    // The row count leaves out the end line, while m_line is the number of that line.
    if (m_sink) m_sink->EndCopy(m_rows, m_line);
}

void DumpReader::Line(const char* text, std::size_t size) {
    std::size_t bare = size;
    // Drops the carriage return of a Windows line end, so the exact comparisons in Comment and
    // Command still match.
    if (bare > 0 && text[bare - 1] == '\r') --bare;
    if (size > kMaxStatementLine) Refuse("твърде дълъг ред извън данните на таблица");
    const std::string line(text, bare);
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    if (StartsWith(line, "--")) return Comment(line);
    // Comments and blank lines may stand before the dump header, but no command or statement may.
    if (m_dumps == 0) Refuse("архивът не започва като копие на база данни, направено от pg_dump");
    if (line[0] == '\\') return Command(line);
    Statement(line);
    m_complete = false;
}

void DumpReader::Comment(const std::string& line) {
    if (line == kHeader) {
        // The earlier form joins whole dumps: each begins only after the one before ended.
        if (m_dumps > 0 && !m_complete) Refuse("ново начало на копие, преди предишното да е завършило");
        ++m_dumps;
        m_complete = false;
    } else if (line == kCompletion) {
        if (m_dumps == 0) Refuse("архивът не започва като копие на база данни, направено от pg_dump");
        m_complete = true;
    }
}

void DumpReader::Command(const std::string& line) {
    // pg_dump's own pair; its key is in the file, so it only has to match.
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string key = space == std::string::npos ? std::string() : line.substr(space + 1);
    const bool keyOk = !key.empty() && key.size() <= 128 &&
                       key.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
                           std::string::npos;
    if (command == "\\restrict" && keyOk) {
        if (!m_restrictKey.empty()) Refuse("второ \\restrict преди \\unrestrict");
        m_restrictKey = key;
        return;
    }
    if (command == "\\unrestrict" && keyOk) {
        if (key != m_restrictKey) Refuse("\\unrestrict без своето \\restrict");
        m_restrictKey.clear();
        return;
    }
    Refuse("команда на psql, каквато архивите не съдържат: " + Excerpt(line));
}

void DumpReader::Statement(const std::string& line) {
    std::vector<Token> tokens;
    try {
        tokens = Tokens(line, m_standardStrings);
    } catch (const std::invalid_argument& e) {
        Refuse(std::string(e.what()) + ": " + Excerpt(line));
    }
    Parser p(std::move(tokens));
    // A name of public: qualified by it, or unqualified while the search path starts there.
    auto publicName = [&](const std::pair<std::string, std::string>& name) {
        // After a search path that starts with public, both users and public.users pass. After an
        // empty path only public.users does. Any other schema is refused in both cases. Refuse
        // throws DumpFormError, which the invalid_argument handler below does not catch.
        if (name.first.empty() ? !m_unqualifiedInPublic : name.first != "public")
            Refuse("име извън схемата public: " + Excerpt(line));
        return name.second;
    };
    try {
        if (p.IsWord("set")) {
            p.Word("set");
            const std::string name = p.Take(Token::kWord);
            p.Punct('=');
            if (name == "search_path") {
                if (p.Name() != "public") Refuse("път за търсене, какъвто архивите не задават: " + Excerpt(line));
                while (p.IsPunct(',')) {
                    p.Punct(',');
                    const std::string schema = p.Name();
                    if (schema != "pg_catalog" && schema != "public")
                        Refuse("път за търсене, какъвто архивите не задават: " + Excerpt(line));
                }
                p.End();
                m_unqualifiedInPublic = true;
                return;
            }
            const auto setting = Settings().find(name);
            if (setting == Settings().end()) Refuse("настройка, каквато pg_dump не задава: " + Excerpt(line));
            const Token value = p.Peek();
            // Take would accept kEnd here and move past the last token, so a missing value has to
            // be stopped first.
            if (value.kind == Token::kPunct || value.kind == Token::kEnd) Parser::Fail();
            p.Take(value.kind);
            p.End();
            const std::string lower = AsciiLower(value.text);
            switch (setting->second) {
                case SettingValue::kAny: break;
                case SettingValue::kBool:
                    if (!IsBoolWord(lower)) Parser::Fail();
                    // Kept because Tokens reads the strings of the following lines according to
                    // it.
                    if (name == "standard_conforming_strings") m_standardStrings = lower == "on" || lower == "true";
                    break;
                case SettingValue::kEncoding:
                    if (lower != "utf8" && lower != "unicode")
                        Refuse("кодировката " + Excerpt(value.text) + " не се поддържа; архивите са в UTF8");
                    break;
                case SettingValue::kXmlOption:
                    if (lower != "content" && lower != "document") Parser::Fail();
                    break;
            }
            return;
        }
        if (p.IsWord("select")) {
            p.Word("select");
            p.Word("pg_catalog");
            p.Punct('.');
            if (p.IsWord("set_config")) {
                p.Word("set_config");
                p.Punct('(');
                if (p.Take(Token::kString) != "search_path") Parser::Fail();
                p.Punct(',');
                const std::string path = p.Take(Token::kString);
                p.Punct(',');
                // The third argument must be false: with true the path would hold for the current
                // transaction only.
                if (p.Bool()) Parser::Fail();
                p.Punct(')');
                p.End();
                if (path.empty())
                    m_unqualifiedInPublic = false;
                else if (path == "public" || path == "public, pg_catalog")
                    m_unqualifiedInPublic = true;
                else
                    Refuse("път за търсене, какъвто архивите не задават: " + Excerpt(line));
                return;
            }
            p.Word("setval");
            p.Punct('(');
            DumpSequenceValue v;
            v.line = m_line;
            if (p.Peek().kind == Token::kString) {
                // The string holds a name in SQL form, so it is split into tokens once more:
                // 'public.orders_id_seq' gives relation orders_id_seq. Its own quotes were already
                // resolved by the first pass.
                Parser inner(Tokens(p.Take(Token::kString), true));
                v.relation = publicName(inner.QualifiedName());
                if (inner.Peek().kind != Token::kEnd) Parser::Fail();
            } else {
                p.Word("pg_catalog");
                p.Punct('.');
                p.Word("pg_get_serial_sequence");
                p.Punct('(');
                Parser inner(Tokens(p.Take(Token::kString), true));
                v.relation = publicName(inner.QualifiedName());
                if (inner.Peek().kind != Token::kEnd) Parser::Fail();
                p.Punct(',');
                // Unlike the table name before it, the column is taken as plain text and not
                // folded to lower case, which is how pg_get_serial_sequence treats it.
                v.column = p.Take(Token::kString);
                if (v.column.empty()) Parser::Fail();
                p.Punct(')');
            }
            p.Punct(',');
            v.value = p.Take(Token::kNumber);
            p.Punct(',');
            v.called = p.Bool();
            p.Punct(')');
            p.End();
            if (m_sink) m_sink->SetSequence(v);
            return;
        }
        if (p.IsWord("copy")) {
            p.Word("copy");
            const std::string table = publicName(p.QualifiedName());
            std::vector<std::string> columns;
            if (p.IsPunct('(')) {
                p.Punct('(');
                columns.push_back(p.Name());
                while (p.IsPunct(',')) {
                    p.Punct(',');
                    columns.push_back(p.Name());
                }
                p.Punct(')');
            }
            p.Word("from");
            p.Word("stdin");
            p.End();
            if (table.size() > kMaxNameBytes) Refuse("твърде дълго име на таблица: " + Excerpt(line));
            // A second block for the same table would hand on its rows twice.
            if (!m_seen.insert(table).second) Refuse("данните на таблица " + Excerpt(table) + " се срещат втори път");
            if (m_seen.size() > kMaxTables) Refuse("твърде много таблици: " + Excerpt(line));
            m_tables.push_back(table);
            // From here Feed sends bytes to CopyBytes. The fields below are reset for each block
            // so that the line ending, row count and escape state of the previous table do not
            // carry over.
            m_inCopy = true;
            m_copyLine = m_line;
            m_lineEnd = LineEnd::kUnknown;
            m_rows = 0;
            m_lineBytes = 0;
            m_escaped = m_carriageReturn = false;
            m_endMark = 0;
            if (m_sink) m_sink->BeginCopy(table, columns, m_line);
            return;
        }
    } catch (const std::invalid_argument& e) {
        // Only a reason with text is reported here; an exception from Parser::Fail falls through
        // to the general refusal below.
        if (*e.what()) Refuse(std::string(e.what()) + ": " + Excerpt(line));
    }
    Refuse("израз, какъвто архивите не съдържат: " + Excerpt(line));
}

void DumpReader::Finish() {
    // The last line may lack its newline and is still examined. If it is a COPY statement it sets
    // m_inCopy and is refused just below.
    if (!m_inCopy && !m_partial.empty()) {
        ++m_line;
        const std::string last = std::move(m_partial);
        m_partial.clear();
        Line(last.data(), last.size());
    }
    // This also catches a file that stops after "\." without a newline, since only the newline
    // ends the block.
    if (m_inCopy)
        Refuse("архивът свършва вътре в данните на таблица " + Excerpt(m_tables.back()) + " (започнати на ред " +
               std::to_string(m_copyLine) + "): отрязан е");
    if (m_dumps == 0) Refuse("архивът не започва като копие на база данни, направено от pg_dump");
    if (!m_complete) Refuse("архивът не завършва с редовете, с които pg_dump завършва копието: отрязан е");
    if (!m_restrictKey.empty()) Refuse("архивът свършва без \\unrestrict на pg_dump: отрязан е");
    // When several dumps are joined, a cut exactly between two of them leaves m_complete true. The
    // fixed last table reveals it: an archive that ends after users is refused although that dump
    // is whole.
    if (m_dumps > 1 && (m_tables.empty() || m_tables.back() != kLastTable))
        Refuse(std::string("архивът от по-ранния вид не завършва с таблица ") + kLastTable + ": отрязан е");
    // Shows that data blocks for both tables were present; a block without rows is enough.
    for (const char* table : kRequiredTables)
        if (!m_seen.count(table)) Refuse(std::string("в архива няма данни за таблица ") + table + ": не е архив на фирма");
}
