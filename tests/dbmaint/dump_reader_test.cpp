// The form an archive's SQL must have, without a server: crafted dumps, every cut, hostile lines.
#include "dbmaint/dump_reader.h"

#include <gtest/gtest.h>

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
    void CopyData(const std::string& lines) override { data += (data.empty() ? "" : "\n") + lines; }
    void EndCopy() override { calls.push_back("data " + data); }
    void SetSequence(const DumpSequenceValue& v) override {
        calls.push_back("setval " + v.relation + "/" + v.column + "=" + v.value + (v.called ? "t" : "f") + "@" +
                        std::to_string(v.line));
    }
    std::vector<std::string> calls;
    std::string data;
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

// Reads text in pieces of the given sizes (cycled); the recorder's calls, or "refused: " and
// the error with its line.
std::string Read(const std::string& text, const std::vector<std::size_t>& pieces = {1u << 20}) {
    Recorder r;
    DumpReader reader(&r);
    try {
        std::size_t at = 0;
        for (std::size_t i = 0; at < text.size(); ++i) {
            const std::size_t n = std::min(pieces[i % pieces.size()], text.size() - at);
            reader.Feed(text.data() + at, n);
            at += n;
        }
        reader.Finish();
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
              "data 1\tпърви\tusers\n2\t\\\\! touch /tmp/x\t\\N\n3\tDELETE FROM users;\tmenus\n"
              "copy users@31:[usercode][username]\n"
              "data 200\tadmin\n201\tо'Брайън\n"
              "copy user_menus@37:[menu_id][user_id]\n"
              "data 11\t201\n"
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
    EXPECT_EQ(Read(old), "copy users@10:[usercode]\ndata 200\ncopy user_menus@14:\ndata \nsetval log_hist/loid=7f@17\n");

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

}  // namespace
