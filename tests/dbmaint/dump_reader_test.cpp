// The form an archive's SQL must have, without a server: crafted dumps, every cut, hostile lines.
#include "dbmaint/dump_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// What the reader handed on, as text: one entry per call.
class Recorder : public DumpSink {
public:
    void BeginCopy(const std::string& table, const std::vector<std::string>& columns, long line) override {
        std::string text = "copy " + table + "@" + std::to_string(line) + ":";
        for (const auto& c : columns) text += "[" + c + "]";
        calls.push_back(text);
        data.clear();
    }
    void CopyData(const char* bytes, std::size_t size) override {
        data.append(bytes, size);
        largestPiece = std::max(largestPiece, size);
    }
    void EndCopy(long rows, long line) override {
        calls.push_back("data " + data + "#" + std::to_string(rows) + "@" + std::to_string(line));
    }
    void SetSequence(const DumpSequenceValue& v) override {
        calls.push_back("setval " + v.relation + "/" + v.column + "=" + v.value + (v.called ? "t" : "f") + "@" +
                        std::to_string(v.line));
    }
    std::vector<std::string> calls;
    std::string data;
    std::size_t largestPiece = 0;
};

const char kHead[] =
    "--\n"
    "-- PostgreSQL database dump\n"
    "--\n"
    "\n"
    "\\restrict Ab12Cd34\n"
    "\n"
    "-- Dumped from database version 15.18\n"
    "\n"
    "SET statement_timeout = 0;\n"
    "SET lock_timeout = 0;\n"
    "SET idle_in_transaction_session_timeout = 0;\n"
    "SET client_encoding = 'UTF8';\n"
    "SET standard_conforming_strings = on;\n"
    "SELECT pg_catalog.set_config('search_path', '', false);\n"
    "SET check_function_bodies = false;\n"
    "SET xmloption = content;\n"
    "SET client_min_messages = warning;\n"
    "SET row_security = off;\n"
    "\n";
const char kBody[] =
    "--\n"
    "-- Data for Name: log_hist; Type: TABLE DATA; Schema: public; Owner: tavik_admin\n"
    "--\n"
    "\n"
    "COPY public.log_hist (loid, query_comment, \"Table Name\") FROM stdin;\n"
    "1\tпърви\tusers\n"
    "2\t\\\\! touch /tmp/x\t\\N\n"
    "3\tDELETE FROM users;\tmenus\n"
    "\\.\n"
    "\n"
    "\n"
    "COPY public.users (usercode, username) FROM stdin;\n"
    "200\tadmin\n"
    "201\tо'Брайън\n"
    "\\.\n"
    "\n"
    "\n"
    "COPY public.user_menus (menu_id, user_id) FROM stdin;\n"
    "11\t201\n"
    "\\.\n"
    "\n"
    "\n"
    "SELECT pg_catalog.setval('public.log_hist_loid_seq', 3, true);\n"
    "\n";
const char kTail[] =
    "\n"
    "--\n"
    "-- PostgreSQL database dump complete\n"
    "--\n"
    "\n"
    "\\unrestrict Ab12Cd34\n"
    "\n";

std::string Dump() { return std::string(kHead) + kBody + kTail; }

// Hands text to the reader in pieces of the given sizes (cycled), then finishes it.
void FeedInPieces(DumpReader& reader, const std::string& text, const std::vector<std::size_t>& pieces) {
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t n = std::min(pieces[i % pieces.size()], text.size() - at);
        reader.Feed(text.data() + at, n);
        at += n;
    }
    reader.Finish();
}

// Reads text in pieces of the given sizes (cycled); the recorder's calls, or "refused: " and
// the error with its line.
std::string Read(const std::string& text, const std::vector<std::size_t>& pieces = {1u << 20},
                 std::size_t maxDataLine = DumpReader::kServerLineLimit) {
    Recorder r;
    DumpReader reader(&r, maxDataLine);
    try {
        FeedInPieces(reader, text, pieces);
    } catch (const DumpFormError& e) {
        return std::string("refused: ") + e.what();
    }
    std::string out;
    for (const auto& c : r.calls) out += c + "\n";
    return out;
}

bool Refused(const std::string& result) { return result.rfind("refused: ", 0) == 0; }

TEST(DumpReader, HandsOnEveryBlockAndValueOfAWholeDump) {
    EXPECT_EQ(Read(Dump()),
              "copy log_hist@24:[loid][query_comment][Table Name]\n"
              "data 1\tпърви\tusers\n2\t\\\\! touch /tmp/x\t\\N\n3\tDELETE FROM users;\tmenus\n#3@28\n"
              "copy users@31:[usercode][username]\n"
              "data 200\tadmin\n201\tо'Брайън\n#2@34\n"
              "copy user_menus@37:[menu_id][user_id]\n"
              "data 11\t201\n#1@39\n"
              "setval log_hist_loid_seq/=3t@42\n");
    // Windows line ends, and the pieces the stream arrives in, change nothing but the data's \r.
    std::string crlf;
    for (char c : Dump()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string a = Read(crlf);
    EXPECT_FALSE(Refused(a)) << a;
    EXPECT_NE(a.find("data 200\tadmin\r\n201\tо'Брайън\r\n"), std::string::npos) << a;
}

// Pieces of every size, chosen at random from a fixed seed (ZMT_TEST_SEED overrides it): the
// stream's division never changes what is read.
TEST(DumpReader, PiecesOfAnySizeReadTheSame) {
    const char* env = std::getenv("ZMT_TEST_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 26u;
    std::printf("seed %u (ZMT_TEST_SEED)\n", seed);
    std::mt19937 rng(seed);
    const std::string whole = Read(Dump());
    for (int run = 0; run < 200; ++run) {
        std::vector<std::size_t> pieces;
        for (int i = 0; i < 7; ++i) pieces.push_back(1 + rng() % (run % 2 ? 5 : 300));
        ASSERT_EQ(Read(Dump(), pieces), whole) << "run " << run;
    }
}

// A dump cut after any byte is refused, unless all that is missing is blank lines: wherever
// the cut falls (inside COPY data, between statements, inside the completion lines or the
// closing \unrestrict), its end is not pg_dump's.
TEST(DumpReader, EveryCutIsRefused) {
    const std::string dump = Dump();
    const std::size_t lastText = dump.find_last_not_of('\n') + 1;
    for (std::size_t n = 0; n < dump.size(); ++n) {
        const std::string result = Read(dump.substr(0, n));
        EXPECT_EQ(Refused(result), n < lastText) << "cut at " << n << ": " << result;
    }
    EXPECT_NE(Read(dump.substr(0, dump.find("201\t"))).find("вътре в данните на таблица users (започнати на ред 31)"),
              std::string::npos);
}

// Anything but pg_dump's own statements outside COPY data is refused, naming its line; the same
// text inside COPY data is data.
TEST(DumpReader, ForeignLinesAreRefusedWithTheirLine) {
    const struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"\\! touch /tmp/zmt-pwned", "команда на psql"},
        {"\\connect other", "команда на psql"},
        {"\\c other", "команда на psql"},
        {"\\i /etc/passwd", "команда на psql"},
        {"\\copy users from '/etc/passwd'", "команда на psql"},
        {"\\set ON_ERROR_STOP 0", "команда на psql"},
        {"\\restrict Other1", "второ \\restrict"},
        {"\\unrestrict Ab12Cd34 ; \\! x", "команда на psql"},
        {"DELETE FROM users;", "израз"},
        {"  DELETE FROM users;", "израз"},
        {"SELECT 1;", "израз"},
        {"CREATE TABLE public.x (n int);", "израз"},
        {"COPY public.users (usercode) FROM '/etc/passwd';", "израз"},
        {"COPY public.users (usercode) FROM PROGRAM 'id';", "израз"},
        {"COPY public.users (usercode) TO stdout;", "израз"},
        {"COPY public.users (usercode) FROM stdin; DELETE FROM menus;", "израз"},
        {"COPY other.users (usercode) FROM stdin;", "извън схемата public"},
        {"COPY pg_catalog.pg_authid (rolname) FROM stdin;", "извън схемата public"},
        {"COPY users (usercode) FROM stdin;", "извън схемата public"},  // the search path is empty here
        {"SET role = postgres;", "настройка"},
        {"SET session_authorization = 'postgres';", "настройка"},
        {"SET search_path = evil, public;", "път за търсене"},
        {"SET client_encoding = 'LATIN1';", "кодировката"},
        {"SET standard_conforming_strings = maybe;", "израз"},
        {"SET statement_timeout = 0; DROP TABLE users;", "израз"},
        {"SELECT pg_catalog.set_config('role', 'postgres', false);", "израз"},
        {"SELECT pg_catalog.set_config('search_path', 'evil', false);", "път за търсене"},
        {"SELECT pg_catalog.setval('pg_catalog.x_seq', 1, true);", "извън схемата public"},
        {"SELECT pg_catalog.setval('public.x_seq', 1, true), pg_sleep(100);", "израз"},
        {"SELECT pg_catalog.setval('public.x_seq; DROP TABLE users', 1, true);", "израз"},
        {"SELECT pg_catalog.setval('public.x_seq', (SELECT 1), true);", "израз"},
        {"SELECT pg_catalog.pg_sleep(100);", "израз"},
        {"select pg_catalog.lo_create('1');", "израз"},
        {"COPY \"unterminated FROM stdin;", "незатворени кавички"},
    };
    const std::string head = kHead, body = kBody, tail = kTail;
    const long line = 20;  // the first line after the head
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string result = Read(head + c.line + "\n" + body + tail);
        EXPECT_EQ(result.rfind("refused: ред " + std::to_string(line) + ": ", 0), 0u) << result;
        EXPECT_NE(result.find(c.why), std::string::npos) << result;
        // The same text as a row of data is just data.
        std::string inData = head + body + tail;
        inData.insert(inData.find("200\tadmin\n"), std::string(c.line) + "\n");
        EXPECT_FALSE(Refused(Read(inData))) << Read(inData);
    }
}

// What must hold of the whole stream: pg_dump's head first, each table once, the restrict pair
// closed, users and user_menus present, and the earlier form ending with user_menus.
TEST(DumpReader, WholeStreamRules) {
    const std::string head = kHead, body = kBody, tail = kTail;
    auto without = [](std::string text, const std::string& part) { return text.erase(text.find(part), part.size()); };
    const std::string userMenus = "COPY public.user_menus (menu_id, user_id) FROM stdin;\n11\t201\n\\.\n";
    // The earlier form: one dump per table, joined, user_menus last.
    const std::string perTable = head + without(body, userMenus) + tail + head + userMenus + tail;
    EXPECT_FALSE(Refused(Read(perTable))) << Read(perTable);
    // Old pg_dump: no restrict pair, unqualified names under the search path public.
    const std::string old =
        "--\n-- PostgreSQL database dump\n--\n\nSET client_encoding = 'UTF8';\nSET standard_conforming_strings = "
        "off;\nSET escape_string_warning = off;\nSET search_path = public, pg_catalog;\n\nCOPY users (usercode) FROM "
        "stdin;\n200\n\\.\n\nCOPY user_menus FROM stdin;\n\\.\n\nSELECT "
        "pg_catalog.setval(pg_catalog.pg_get_serial_sequence('log_hist', 'loid'), 7, false);\n\n--\n-- PostgreSQL "
        "database dump complete\n--\n\n";
    EXPECT_EQ(Read(old), "copy users@10:[usercode]\ndata 200\n#1@12\ncopy user_menus@14:\ndata #0@15\nsetval log_hist/loid=7f@17\n");

    const struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "не започва като копие"},
        {"COPY public.users (usercode) FROM stdin;\n\\.\n" + tail, "не започва като копие"},
        {"\\restrict Ab12Cd34\n" + head + body + tail, "не започва като копие"},
        {head + body + body + tail, "се срещат втори път"},
        {head + without(body, userMenus) + tail, "няма данни за таблица user_menus"},
        {head + without(body, "COPY public.users (usercode, username) FROM stdin;\n200\tadmin\n201\tо'Брайън\n\\.\n") +
             tail,
         "няма данни за таблица users"},
        {head + userMenus + tail + head + without(body, userMenus) + tail, "не завършва с таблица user_menus"},
        {head + body + head + body + tail, "ново начало на копие"},
        {head + body + without(tail, "\\unrestrict Ab12Cd34\n"), "без \\unrestrict"},
        {head + body + without(tail, "\\unrestrict Ab12Cd34\n") + "\\unrestrict Zz99\n", "без своето \\restrict"},
        {head + body + tail + "SELECT pg_catalog.setval('public.log_hist_loid_seq', 3, true);\n", "не завършва с редовете"},
        {head + std::string(70000, '-') + "\n" + body + tail, "твърде дълъг ред"},
        {head + "SET search_path = public;\n" + std::string(70000, ' ') + body + tail, "твърде дълъг ред"},
    };
    for (const auto& c : cases) {
        const std::string result = Read(c.text);
        EXPECT_TRUE(Refused(result)) << c.why;
        EXPECT_NE(result.find(c.why), std::string::npos) << result;
    }
}

// The users block of the dump with other data lines; the line of its first data line.
std::string WithUsersData(const std::string& lines) {
    std::string text = Dump();
    const std::string rows = "200\tadmin\n201\tо'Брайън\n";
    return text.replace(text.find(rows), rows.size(), lines);
}
const long kUsersDataLine = 32;

// COPY data as the server reads it: what it would take as rows is handed on byte for byte and
// counted; what it would read otherwise than a line per row (an unescaped \. that ends the data
// early, a backslash escaping the line end, a bare carriage return, a change of line end) or
// not at all is refused with its line. Every case read whole and a byte at a time.
TEST(DumpReader, CopyDataIsReadAsTheServerReadsIt) {
    const struct Case {
        const char* name;
        std::string lines;
        long rows;        // -1: refused
        long badLine;     // for a refusal: its line, counted from the block's first data line (0)
        const char* why;  // for a refusal
    } cases[] = {
        {"escapes", "1\t\\\\\t\\t\\n\\r\\N\t\\\\.\t\\\\\\\\\n2\t\\.x\\\\\n", -1, 1, "\\. вътре в ред"},
        {"escaped backslash before a dot", "1\t\\\\.\n\\\\.\n\\\\\\\\.\n", 3, 0, ""},
        {"escapes at line starts", "\\N\tx\n\\t\ty\n\\\\\tz\n", 3, 0, ""},
        {"the issue's row", "1\tx\n2\tx\n3\tx\n4\t\\N\t\\N\trow 4\tt\tf\tf\\.\n5\tx\n", -1, 3, "\\. вътре в ред"},
        {"\\. inside a line", "1\ta\\.b\n", -1, 0, "\\. вътре в ред"},
        {"\\. after an escaped backslash", "1\ta\\\\\\.\n", -1, 0, "\\. вътре в ред"},
        {"\\. with more after it", "1\tx\n\\.x\n", -1, 1, "\\. с още знаци"},
        {"\\. and a bare carriage return", "\\.\rx\n", -1, 0, "\\. с още знаци"},
        {"lone trailing backslash", "1\tx\\\n2\ty\n", -1, 0, "обратна наклонена черта в края"},
        {"backslash before CR LF", "1\tx\\\r\n", -1, 0, "обратна наклонена черта в края"},
        {"backslash alone", "\\\n", -1, 0, "обратна наклонена черта в края"},
        {"bare carriage return", "1\ta\rb\n", -1, 0, "връщане на каретката"},
        {"carriage return twice", "1\ta\r\r\n", -1, 0, "връщане на каретката"},
        {"CR LF then LF", "1\ta\r\n2\tb\n", -1, 1, "без \\r"},
        {"LF then CR LF", "1\ta\n2\tb\r\n", -1, 1, "връщане на каретката"},
        {"CR LF throughout", "1\ta\r\n2\tb\r\n", 2, 0, ""},
        {"CR LF with an end line of LF", "1\ta\r\n", 1, 0, ""},
        {"an empty line is a row", "\n1\ta\n", 2, 0, ""},
        {"no rows", "", 0, 0, ""},
        {"a line of the longest length", std::string(64, 'x') + "\n", 1, 0, ""},
        {"a line too long", "1\n" + std::string(65, 'x') + "\n", -1, 1, "по-дълъг от 64 байта"},
        {"escapes count toward the length", "1\n" + std::string(63, 'x') + "\\t\n", -1, 1, "по-дълъг от 64 байта"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = WithUsersData(c.lines);
        for (std::size_t piece : {std::size_t(1) << 20, std::size_t(1), std::size_t(3)}) {
            const std::string result = Read(text, {piece}, 64);
            if (c.rows < 0) {
                EXPECT_EQ(result.rfind("refused: ред " + std::to_string(kUsersDataLine + c.badLine) + ": ", 0), 0u)
                    << result;
                EXPECT_NE(result.find(c.why), std::string::npos) << result;
                EXPECT_NE(result.find("в данните на таблица users (започнати на ред 31)"), std::string::npos) << result;
            } else {
                std::size_t lines = 0;
                for (char ch : c.lines) lines += ch == '\n';
                const std::string expected = "data " + c.lines + "#" + std::to_string(c.rows) + "@" +
                                             std::to_string(kUsersDataLine + static_cast<long>(lines)) + "\n";
                EXPECT_NE(result.find(expected), std::string::npos) << result;
            }
        }
    }
}

// Generated blocks of COPY data, as pg_dump writes values (every byte the server escapes,
// escaped) and with text that looks like escapes and ends, in LF or CR LF, in pieces of random
// sizes: what is handed on is the block as written, byte for byte, and its rows are its lines.
// With an unescaped \. put into one line, the reader refuses that very line. Seed from
// ZMT_TEST_SEED. Large lines go through in pieces no larger than those fed.
TEST(DumpReader, GeneratedDataIsHandedOnAsWrittenOrRefusedAtItsLine) {
    const char* env = std::getenv("ZMT_TEST_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 37u;
    std::printf("seed %u (ZMT_TEST_SEED)\n", seed);
    std::mt19937 rng(seed);
    const char* const fragments[] = {"\\\\", "\\\\.", ".", "\\t", "\\n", "\\r", "\\r\\n", "\\N", "N", "\\.", "\\",
                                     "Кир", "€", " ", "'", "\"", "a", "-- x", "COPY", "\\b\\f\\v", "\\101"};
    // A value as text: escapes of pg_dump's kind only, so the line is one row.
    auto value = [&](std::size_t pieces) {
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) {
            const char* f = fragments[rng() % (sizeof fragments / sizeof *fragments)];
            // A lone backslash or \. as data is written escaped.
            out += std::string(f) == "\\" ? "\\\\" : std::string(f) == "\\." ? "\\\\." : f;
        }
        return out;
    };
    for (int run = 0; run < 60; ++run) {
        const bool crlf = run % 3 == 2;
        const std::string eol = crlf ? "\r\n" : "\n";
        std::string lines;
        std::vector<std::size_t> starts;
        const int rows = 1 + static_cast<int>(rng() % 60);
        for (int r = 0; r < rows; ++r) {
            starts.push_back(lines.size());
            lines += std::to_string(r);
            for (int f = 0; f < 4; ++f) lines += "\t" + (rng() % 5 == 0 ? std::string("\\N") : value(rng() % 12));
            if (run % 20 == 0 && r == 0) lines += "\t" + std::string(3 << 20, 'x');  // several MB in one line
            lines += eol;
        }
        std::vector<std::size_t> pieces;
        for (int i = 0; i < 5; ++i) pieces.push_back(1 + rng() % (run % 2 ? 7 : 70000));
        std::string text = WithUsersData(lines);
        Recorder r;
        DumpReader reader(&r);
        FeedInPieces(reader, text, pieces);
        ASSERT_GE(r.calls.size(), 4u);
        ASSERT_EQ(r.calls[3], "data " + lines + "#" + std::to_string(rows) + "@" + std::to_string(kUsersDataLine + rows))
            << "run " << run;
        EXPECT_LE(r.largestPiece, *std::max_element(pieces.begin(), pieces.end()));

        // An unescaped \. at the end of, or inside, one line.
        const int bad = static_cast<int>(rng() % rows);
        std::size_t end = lines.find(eol, starts[bad]);
        std::size_t where = rng() % 2 ? end : starts[bad] + 1 + rng() % (end - starts[bad]);
        // Not right behind a backslash, which would escape it.
        std::size_t before = where;
        while (before > starts[bad] && lines[before - 1] == '\\') --before;
        if ((where - before) % 2) ++where;
        if (where > end) continue;
        std::string broken = lines;
        broken.insert(where, "\\.");
        const std::string result = Read(WithUsersData(broken), pieces);
        EXPECT_EQ(result.rfind("refused: ред " + std::to_string(kUsersDataLine + bad) + ": ", 0), 0u)
            << "run " << run << ": " << result;
    }
}

}  // namespace
