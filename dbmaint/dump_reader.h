// The form an archive's SQL must have: a data-only plain dump by pg_dump of a company database,
// or the earlier form, one such dump per table joined with user_menus last. Read as a stream;
// whatever is not that form is refused with its line. No database work here: a sink gets what
// is to be loaded, with every name already placed in the schema public.
//
// Outside COPY data, a line may be blank, a comment, SET of one of pg_dump's own settings,
// pg_dump's SELECT pg_catalog.set_config('search_path', ...) and SELECT pg_catalog.setval(...),
// a COPY ... FROM stdin; header, or pg_dump's \restrict / \unrestrict pair. The settings are
// checked, not carried out: the loader's own session settings hold. The stream must end with
// pg_dump's completion lines, so an archive cut anywhere is refused.
//
// COPY data is read as the server reads COPY text: a backslash escapes the byte after it; a
// block ends only at a line that is exactly \. (the server would end it at any unescaped \.
// followed by a line end, and take what stands before it as a last row: refused here, as is
// \. before anything else, a backslash that escapes a line end, a carriage return that does not
// end its line, and a line end unlike the block's first). Data is handed on as it comes, in
// pieces, so memory stays bounded whatever a line holds; a line longer than the server takes
// is refused.
#pragma once
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The archive is not of our form, or ends early. line: 1-based, the line concerned (for an
// early end, the last line read). what(): "ред N: " and the reason, in Bulgarian.
class DumpFormError : public std::runtime_error {
public:
    DumpFormError(long line, const std::string& reason);
    long line() const { return m_line; }
    const std::string& reason() const { return m_reason; }

private:
    long m_line;
    std::string m_reason;
};

// SELECT pg_catalog.setval(...) of the archive.
struct DumpSequenceValue {
    std::string relation;  // the sequence; with column set, the table whose serial column owns it
    std::string column;    // given for pg_get_serial_sequence('table', 'column'), the oldest form
    std::string value;     // an integer, as written
    bool called = true;
    long line = 0;
};

class DumpSink {
public:
    virtual ~DumpSink() = default;
    // A COPY block of a table of public; columns as named (empty: all, in the table's order).
    virtual void BeginCopy(const std::string& table, const std::vector<std::string>& columns, long line) = 0;
    // The next bytes of the block's data as the archive holds them, line ends included, in
    // pieces that may end inside a line; the block's end line is not among them.
    virtual void CopyData(const char* data, std::size_t size) = 0;
    // The block ended at line `line`, holding `rows` data lines: what the server must count.
    virtual void EndCopy(long rows, long line) = 0;
    virtual void SetSequence(const DumpSequenceValue& value) = 0;
};

class DumpReader {
public:
    // The server's limit on one line of COPY data (its largest buffer, 1 GB less one byte).
    static constexpr std::size_t kServerLineLimit = 0x3FFFFFFE;

    // sink may be null: the form is checked and nothing is handed on. maxDataLine: the longest
    // line of COPY data taken, line end not counted.
    explicit DumpReader(DumpSink* sink = nullptr, std::size_t maxDataLine = kServerLineLimit);
    // The next bytes of the stream, in any pieces. Throws DumpFormError (or what the sink throws).
    void Feed(const char* data, std::size_t size);
    // The stream has ended: throws DumpFormError unless it ended as a whole dump of ours.
    void Finish();

    long Lines() const { return m_line; }
    // Tables in the order of their COPY blocks.
    const std::vector<std::string>& Tables() const { return m_tables; }

private:
    void Line(const char* text, std::size_t size);
    void Statement(const std::string& line);
    void Comment(const std::string& line);
    void Command(const std::string& line);
    // COPY data from p on; returns where the block's end line ended, or end.
    const char* CopyBytes(const char* p, const char* end);
    void EndOfBlock();
    [[noreturn]] void Refuse(const std::string& reason) const;
    [[noreturn]] void RefuseData(const std::string& reason) const;  // of the data line being read

    DumpSink* m_sink;
    long m_line = 0;
    std::string m_partial;  // a line not yet ended
    std::size_t m_maxDataLine;
    bool m_inCopy = false;
    long m_copyLine = 0;
    // Within a COPY block: its line end once its first line set it, its data lines so far, and
    // the data line being read (its bytes so far; after an unescaped backslash or carriage
    // return; its start held back as "\", "\." or "\.\r" while it may be the end line).
    enum class LineEnd { kUnknown, kNewLine, kCarriageReturnNewLine } m_lineEnd = LineEnd::kUnknown;
    long m_rows = 0;
    std::size_t m_lineBytes = 0;
    bool m_escaped = false;
    bool m_carriageReturn = false;
    int m_endMark = 0;
    int m_dumps = 0;      // "-- PostgreSQL database dump" headers seen
    bool m_complete = false;  // the completion lines seen, nothing but comments since
    std::string m_restrictKey;  // of an open \restrict
    bool m_standardStrings = true;
    bool m_unqualifiedInPublic = true;  // the search path starts with public
    std::vector<std::string> m_tables;
    std::set<std::string> m_seen;
};
