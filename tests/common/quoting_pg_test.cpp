// The quoting functions against the real server: what goes in comes back byte for byte.
#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "tests/support/pg_fixture.h"

namespace {

class QuotingPgTest : public testsupport::PgDatabaseTest {
protected:
    // Fixes the session settings that the quoting depends on, whatever the server's defaults are.
    // With standard_conforming_strings on, a backslash in a plain '...' literal is an ordinary
    // character.
    std::string Options() const {
        return m_connString + " options='-c client_encoding=UTF8 -c standard_conforming_strings=on'";
    }
};

// Texts that break naive quoting: lone and doubled quotes, backslashes at the end that could
// swallow a closing quote, a comment mark, dollar quotes and the empty text. The list is built
// once, and the reference stays valid afterwards.
const std::vector<std::string>& HostileTexts() {
    static const std::vector<std::string> texts = {
        "", "'", "''", "O'Brien", "\\", "a\\", "C:\\temp\\", "\\'", "'\\", "\\\\n", "Кирилица 'в' \\кавички\\",
        "tab\there\nnew line", "'); DROP TABLE x; --", "$$dollar$$", "\"double\"", "E'\\x41'",
    };
    return texts;
}

TEST_F(QuotingPgTest, SqlQuoteRoundTrip) {
    pqxx::connection c(Options());
    pqxx::work tx(c);
    for (const auto& text : HostileTexts()) {
        std::string quoted = text;
        // With true the result is a complete literal, quotes included, so it can stand directly
        // after SELECT.
        SqlQuote(quoted, true);
        EXPECT_EQ(tx.exec1("SELECT " + quoted)[0].as<std::string>(), text) << quoted;
        // Unwrapped form inside a literal of the caller's own.
        std::string inner = text;
        SqlQuote(inner, false);
        // The y behind the text shows that a backslash at its end does not reach into what
        // follows; the empty text must give just xy.
        EXPECT_EQ(tx.exec1("SELECT 'x" + inner + "y'")[0].as<std::string>(), "x" + text + "y");
    }
}

// A counted string from an old-format record, quoted on conversion, is stored as it was.
TEST_F(QuotingPgTest, CountedStringLiteralRoundTrip) {
    pqxx::connection c(Options());
    pqxx::work tx(c);
    tx.exec0("CREATE TABLE t (v text)");
    for (const auto& text : HostileTexts()) {
        // A one-byte count goes up to 255, so 256 bytes hold the longest counted string.
        unsigned char field[256];
        Utf8ToPStr(text.c_str(), field, 256);
        std::string literal;
        PStrToUtf8(field, literal, true);
        // exec1 throws unless there is exactly one row, so the row of the previous text has to go
        // first.
        tx.exec0("DELETE FROM t");
        tx.exec0("INSERT INTO t VALUES (" + literal + ")");
        auto v = tx.exec1("SELECT v FROM t")[0];
        // The empty text must be stored as an empty string, not as NULL.
        EXPECT_FALSE(v.is_null());
        EXPECT_EQ(v.as<std::string>(), text) << literal;
    }
}

TEST_F(QuotingPgTest, IdentifiersAndConnectionValues) {
    pqxx::connection c(Options());
    pqxx::work tx(c);
    const std::string name = "regress_a'b\\c=d\"e f Ж";
    tx.exec0("CREATE TABLE " + SqlQuoteIdent(name) + " (" + SqlQuoteIdent("col\"x") + " int)");
    // The catalog holds the bare name, so it is looked up as a string literal while CREATE TABLE
    // used it as an identifier. SqlQuote works in place, hence the copy in the lambda: name itself
    // stays unquoted.
    EXPECT_EQ(tx.exec1("SELECT count(*) FROM pg_class WHERE relname = " + [&] {
                   std::string q = name;
                   SqlQuote(q, true);
                   return q;
               }())[0].as<int>(),
              1);
    tx.commit();

    // Kept to ASCII, because the server replaces other characters in application_name and they
    // would not come back.
    const std::string appName = "app 'quoted' \\ back";
    pqxx::connection named(Options() + " application_name=" + ConnStrQuote(appName));
    pqxx::work t2(named);
    EXPECT_EQ(t2.exec1("SELECT current_setting('application_name')")[0].as<std::string>(), appName);
}

}  // namespace
